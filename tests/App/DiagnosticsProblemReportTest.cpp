// The problem report: naming and limits of the attachments, the encoding ladder, files that are
// not images or are image bombs, and the toast that says only a taken report was sent.

#include "../Telemetry/TelemetryTestSupport.h"
#include "tessaly/Diagnostics/FeedbackImage.h"
#include "tessaly/Diagnostics/FeedbackView.h"
#include "tessaly/Diagnostics/FeedbackViewModel.h"
#include "tests/support/TaskWait.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// One call of the submitter, held by value so that it can be checked after the model or view has
// finished with it.
struct Handed {
    QString message;
    std::optional<QString> email;
    QList<TelemetryAttachment> attachments;
};

// A model over a recording submitter that answers `accepted`.
FeedbackViewModel::Dependencies recording(
    QList<Handed> &handed, QString &remembered, BuildChannel channel, bool accepted)
{
    // The lambdas keep references to handed and remembered, so both must outlive the model or view
    // that takes these dependencies. The remembered address itself is read once, here; later
    // changes come back through rememberEmail.
    FeedbackViewModel::Dependencies deps;
    deps.channel = channel;
    deps.rememberedEmail = remembered;
    deps.rememberEmail = [&remembered](const QString &email) { remembered = email; };
    deps.submit = [&handed, accepted](const QString &message, const std::optional<QString> &email,
                      const QList<TelemetryAttachment> &attachments, std::function<void(bool)> answered) {
        handed.append({ message, email, attachments });
        // The answer comes inside the submit call, so the outcome can be checked right after
        // submitting, without waiting.
        answered(accepted);
    };
    return deps;
}

QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same picture on each run. Noise hardly compresses, so a PNG of it
    // takes roughly three bytes per pixel, which makes the sizes in these tests predictable.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        // RGB32 stores one 32-bit value per pixel, which allows writing whole pixels. The top byte
        // is set to 0xff, as Qt expects for this format.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The checksum PNG uses for its chunks, needed to make a patched header valid again. The cast to
// quint8 keeps a negative char from being sign-extended over the upper bits. The subtraction turns
// the low bit into a mask of all zeros or all ones, so the polynomial is applied only when that
// bit is set.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims 60000 x 60000 pixels: decoding it would take gigabytes.
QByteArray imageBomb()
{
    QByteArray bytes = png(QImage(1, 1, QImage::Format_ARGB32));
    // Offsets count from the chunk's type: four bytes of type, then the width at 4, the height at
    // 8, and the checksum at 17, after 13 bytes of data.
    const qsizetype ihdr = bytes.indexOf("IHDR");
    qToBigEndian<quint32>(60000, bytes.data() + ihdr + 4);
    qToBigEndian<quint32>(60000, bytes.data() + ihdr + 8);
    // The checksum covers type and data, 4 + 13 = 17 bytes, so it has to be computed after both
    // sizes are patched. With the old one, a reader could refuse the file for its checksum and the
    // size limit would not be tested.
    qToBigEndian<quint32>(crc32(bytes.mid(ihdr, 17)), bytes.data() + ihdr + 17);
    return bytes;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

} // namespace

TEST(DiagnosticsProblemReport, AttachmentsAreNumberedPerFullNameUpToThree)
{
    QList<Handed> handed;
    QString remembered;
    FeedbackViewModel model(recording(handed, remembered, BuildChannel::appStore, true));
    // Three is the limit: the fourth call below changes nothing and reports no error to the
    // caller.
    for (int n = 0; n < 3; ++n)
        model.addAttachment(QByteArray::number(n), QStringLiteral("image/png"));
    model.addAttachment("fourth", QStringLiteral("image/png"));
    ASSERT_EQ(model.attachments().size(), 3);
    // This removes number 2. The JPEG added next still gets number 1, because numbers are counted
    // per full name and no bug-screenshot-1.jpg exists yet.
    model.removeAttachment(model.attachments().at(1));
    model.addAttachment("jpeg", QStringLiteral("image/jpeg"));
    QStringList names;
    for (const auto &attachment : model.attachments())
        names << attachment.filename;
    EXPECT_EQ(names,
        QStringList({ QStringLiteral("bug-screenshot-1.png"), QStringLiteral("bug-screenshot-3.png"),
            QStringLiteral("bug-screenshot-1.jpg") }));
    // Leaves 3.png and 1.jpg. The next PNG takes the lowest free number, 1, where the count of
    // PNGs plus one would give 2. It is appended at the end, not put into the old place.
    model.removeAttachment(model.attachments().at(0));
    model.addAttachment("png again", QStringLiteral("image/png"));
    EXPECT_EQ(model.attachments().last().filename, QStringLiteral("bug-screenshot-1.png"));
}

TEST(DiagnosticsProblemReport, SendingHandsTheMessageOverOnceAsTyped)
{
    struct Case {
        BuildChannel channel;
        QString typedEmail;
        std::optional<QString> remembered; // what the settings keep afterwards
    };
    // The three cases: a typed address is trimmed and stored, an emptied field clears the stored
    // one, and a store build, which has no field, leaves the settings alone even if the model's
    // email is set.
    for (const Case &c : { Case { BuildChannel::testFlight, QStringLiteral("  me@example.org \n"),
                               QStringLiteral("me@example.org") },
             Case { BuildChannel::testFlight, QString(), QString() },
             Case { BuildChannel::appStore, QStringLiteral("me@example.org"), std::nullopt } }) {
        QList<Handed> handed;
        QString remembered = QStringLiteral("old@example.org");
        FeedbackViewModel model(recording(handed, remembered, c.channel, true));
        EXPECT_EQ(model.showsEmailField(), c.channel != BuildChannel::appStore);
        EXPECT_EQ(model.email, model.showsEmailField() ? QStringLiteral("old@example.org") : QString());
        // A message of blanks counts as empty. The refused submit must not use up the model, since
        // the real message is sent through the same one below.
        model.message = QStringLiteral(" \n\t ");
        EXPECT_FALSE(model.canSubmit());
        model.submit();
        EXPECT_TRUE(handed.isEmpty());
        model.message = QStringLiteral("  It crashed  ");
        model.email = c.typedEmail;
        model.submit();
        model.submit(); // a second click finds it sent
        ASSERT_EQ(handed.size(), 1);
        // Only the blank check looks past the spaces; the message itself goes out untrimmed,
        // unlike the address.
        EXPECT_EQ(handed.first().message, QStringLiteral("  It crashed  "));
        EXPECT_EQ(remembered, c.remembered.value_or(QStringLiteral("old@example.org")));
        EXPECT_TRUE(model.didSubmit());
    }
}

TEST(DiagnosticsProblemReport, TheToastSaysSentOnlyForATakenReport)
{
    for (const bool accepted : { true, false }) {
        QList<Handed> handed;
        QString remembered;
        QList<bool> shown;
        // The callback receives the submitter's answer. As that comes inside send(), shown is
        // already filled when the call returns.
        FeedbackView view(recording(handed, remembered, BuildChannel::appStore, accepted), nullptr,
            [&](bool outcome) { shown << outcome; });
        EXPECT_FALSE(view.sendButton()->isEnabled());
        view.messageField()->setPlainText(QStringLiteral("The panel froze"));
        EXPECT_TRUE(view.sendButton()->isEnabled());
        EXPECT_EQ(view.emailField(), nullptr); // store build: no e-mail field
        view.send();
        EXPECT_EQ(shown, QList<bool>({ accepted }));
        EXPECT_FALSE(view.sendButton()->isEnabled());
        // Accepted says that the dialog closed by sending, not that the report was taken: it is
        // the same for both answers, and only the callback tells them apart.
        EXPECT_EQ(view.result(), QDialog::Accepted);
    }
}

TEST(DiagnosticsProblemReport, ImagesStayPngWhileTheyFitThenStepDownTheLadder)
{
    // 64 x 48 pixels of noise are about 9 KB, far below the limit, so no JPEG is needed.
    const QImage small = noise(64, 48);
    const auto kept = FeedbackImage::encode(small);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->contentType, QStringLiteral("image/png"));

    // A large picture of noise: its PNG is far above 5 MiB; a JPEG of at most 5 MiB goes.
    const QImage large = noise(3000, 2000);
    // Checks the premise: about 18 MB of noise. If the PNG fitted, the JPEG expectation below
    // would test nothing.
    ASSERT_GT(png(large).size(), FeedbackImage::maxBytes);
    const auto sent = FeedbackImage::encode(large);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->contentType, QStringLiteral("image/jpeg"));
    EXPECT_LE(sent->data.size(), FeedbackImage::maxBytes);

    // Under a tighter limit the size steps down by a quarter at a time.
    // A limit just below the full size's lowest quality: only a smaller size can fit.
    const QImage medium = noise(400, 300);
    QByteArray lowest;
    {
        // The same picture at full size and quality 10 serves as the yardstick. One byte less than
        // its size is the limit, so this encoding just misses it.
        QBuffer buffer(&lowest);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(10);
        ASSERT_TRUE(writer.write(medium));
    }
    const qint64 limit = lowest.size() - 1;
    const auto stepped = FeedbackImage::encode(medium, limit);
    ASSERT_TRUE(stepped);
    EXPECT_LE(stepped->data.size(), limit);
    const QSize decoded = QImage::fromData(stepped->data).size();
    QList<QSize> ladder;
    QImage current = medium;
    // Rebuilds the sizes the encoder may choose from. Step 0 is the full size, and each later one
    // is scaled from the one before, so that rounding adds up as it does over repeated steps.
    for (int step = 0; step < FeedbackImage::maxSteps; ++step) {
        if (step > 0)
            current = FeedbackImage::scaled(current, FeedbackImage::stepFactor);
        ladder << current.size();
    }
    EXPECT_TRUE(ladder.contains(decoded));
    // The ladder includes the full size, so finding the result in it is not enough; this shows
    // that it really was made smaller.
    EXPECT_LT(decoded.width(), 400);
    // 3 x 0.4 is 1.2 and 2 x 0.4 is 0.8, yet both sides come out as 1: a side must not shrink to
    // 0, which would make a null image.
    EXPECT_EQ(FeedbackImage::scaled(QImage(3, 2, QImage::Format_RGB32), 0.4).size(), QSize(1, 1));
    EXPECT_FALSE(FeedbackImage::encode(medium, 100)); // even the last size is too big
}

TEST(DiagnosticsProblemReport, FilesThatAreNotImagesOrAreBombsAreSkipped)
{
    QTemporaryDir dir;
    // The name ends in .png, so only the content can give it away.
    const QString text = writeFile(dir, QStringLiteral("notes.png"), "just some text");
    const QString bomb = writeFile(dir, QStringLiteral("bomb.png"), imageBomb());
    EXPECT_FALSE(FeedbackImage::read(text));
    {
        // The reader takes the size from the header without decoding the pixels. This proves that
        // the patched file is still readable as a PNG, so that read() below refuses it for its
        // size. The block closes the file first.
        QImageReader reader(bomb);
        ASSERT_EQ(reader.size(), QSize(60000, 60000)); // the header does claim that much
    }
    EXPECT_FALSE(FeedbackImage::read(bomb));

    // The two unusable files come first: if they took up places, fewer than three of the four good
    // ones would be attached.
    QStringList picked { text, bomb };
    for (int n = 0; n < 4; ++n)
        picked << writeFile(dir, QStringLiteral("shot-%1.png").arg(n), png(noise(40 + n, 30)));
    QList<Handed> handed;
    QString remembered;
    FeedbackView view(recording(handed, remembered, BuildChannel::appStore, true), nullptr, [](bool) {});
    EXPECT_EQ(view.addButton()->text(), QStringLiteral("Add a Screenshot"));
    // The files are taken in asynchronously, so the attachments can be counted only after the
    // wait.
    wait(view.takeFiles(picked));
    ASSERT_EQ(view.model().attachments().size(), 3);
    EXPECT_EQ(view.model().attachments().first().contentType, QStringLiteral("image/png"));
    // The view is not shown in this test, so isVisible() would be false for any child. isHidden()
    // tells whether the button itself was hidden, here because the limit is reached.
    EXPECT_TRUE(view.addButton()->isHidden());
}

// The program's route: the telemetry hub answers whether a configured provider took the report.
class DiagnosticsProblemReportHub : public TelemetryTest { };

TEST_F(DiagnosticsProblemReportHub, OnlyAConfiguredStartedProviderTakesTheReport)
{
    // Without a value no answer has come yet, which compares unequal to both true and false. A
    // callback that is not called therefore fails the test.
    std::optional<bool> answer;
    TelemetryService::submitFeedback(
        QStringLiteral("before start"), std::nullopt, {}, [&](bool taken) { answer = taken; });
    // The callbacks write to a local variable by reference, so the hub's work is drained before
    // the result is read and before the test ends.
    drain();
    EXPECT_EQ(answer, false); // no provider: not sent, and not kept for later either
    startHub();
    // Cleared so that the first answer cannot be mistaken for the second.
    answer.reset();
    TelemetryService::submitFeedback(
        QStringLiteral("after start"), std::nullopt, {}, [&](bool taken) { answer = taken; });
    drain();
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(telemetry->calls.contains(QStringLiteral("feedback:after start:-")));
    // The calls are joined because contains() on a list compares whole entries, while this must
    // find the text anywhere. It shows that starting the hub does not replay the refused report.
    EXPECT_FALSE(telemetry->calls.join(u',').contains(QStringLiteral("before start")));
}

// Texts with a count read in the singular for one and in the plural otherwise, through the
// translation the program embeds and installs (the tests' main installs it as the program does).

#include "Core/AppTranslation.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Maintenance/JunkTriageView.h"
#include "tessaly/Shell/StatusMenu.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Checks the installed translation in two ways: a handful of texts through the classes that show
// them, then a walk through the translation source that compares both forms of each message with
// what the application's lookup gives back. The walk reads the .ts file from the source tree while
// the lookup uses the installed translator, so an embedded translation that lags behind its source
// fails here. Both tests depend on the translator being installed before they run and stop at once
// without it.
TEST(AppTranslation, CountTextsReadInTheSingularForOneAndInThePluralForMore)
{
    // Checked before the table below is built, because its tr() calls run while it is initialised.
    // Without a translator Qt only puts the number in place of %n, giving "Moved 1 screenshots to
    // Trash".
    ASSERT_TRUE(AppTranslation::isInstalled());
    const struct {
        QString text;
        const char *expected;
    } cases[] = {
        { FeedScreen::tr("Moved %n screenshots to Trash", nullptr, 1), "Moved 1 screenshot to Trash" },
        { FeedScreen::tr("Moved %n screenshots to Trash", nullptr, 3), "Moved 3 screenshots to Trash" },
        { StatusMenu::texts(1).toolTip, "1 upload pending" },
        { StatusMenu::texts(4).toolTip, "4 uploads pending" },
        { JunkTriageView::tr("Move %n screenshots to Trash?", nullptr, 1), "Move 1 screenshot to Trash?" },
        { JunkTriageView::tr("Move %n screenshots to Trash?", nullptr, 2), "Move 2 screenshots to Trash?" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, QString::fromUtf8(c.expected));
}

// Every text of the translation source, as the compiled one that the program carries gives it
// back: its first form for one, its second for any other count.
TEST(AppTranslation, TheEmbeddedTranslationGivesEveryCountTextBothForms)
{
    ASSERT_TRUE(AppTranslation::isInstalled());
    QFile source(QDir(QStringLiteral(TESSALY_FIXTURES_DIR)).filePath(QStringLiteral("../../tessaly/i18n/tessaly_en.ts")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << source.fileName().toStdString();
    QXmlStreamReader xml(&source);
    // The context holds for the messages that follow it until the next name element; the other
    // values belong to one message.
    QString context, text, comment;
    QStringList forms;
    int messages = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"name")
                context = xml.readElementText();
            else if (xml.name() == u"message") {
                // The comment element is optional, so without this reset a message would be looked
                // up with the comment of the one before it.
                text.clear();
                comment.clear();
                forms.clear();
            } else if (xml.name() == u"source")
                text = xml.readElementText();
            else if (xml.name() == u"comment")
                comment = xml.readElementText();
            else if (xml.name() == u"numerusform")
                forms << xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == u"message") {
            // Compared at the end tag, when the message's children have all been read.
            ++messages;
            SCOPED_TRACE(text.toStdString());
            ASSERT_EQ(forms.size(), 2);
            const QByteArray key = text.toUtf8();
            const QByteArray disambiguation = comment.toUtf8();
            // The byte arrays are named locals because translate() takes bare pointers into them.
            const char *note = comment.isEmpty() ? nullptr : disambiguation.constData();
            const QByteArray where = context.toUtf8();
            EXPECT_EQ(QCoreApplication::translate(where.constData(), key.constData(), note, 1),
                QString(forms[0]).replace(QStringLiteral("%n"), QStringLiteral("1")));
            EXPECT_EQ(QCoreApplication::translate(where.constData(), key.constData(), note, 7),
                QString(forms[1]).replace(QStringLiteral("%n"), QStringLiteral("7")));
            // With equal forms the two comparisons above would pass even if the count were
            // ignored.
            EXPECT_NE(forms[0], forms[1]);
        }
    }
    // atEnd() also turns true on malformed XML, so a broken file would otherwise pass as a short
    // one.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Keeps a walk that met no messages from passing.
    EXPECT_GE(messages, 8);
}

} // namespace

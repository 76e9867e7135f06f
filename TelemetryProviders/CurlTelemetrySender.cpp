#include "TelemetryProviders/CurlTelemetrySender.h"

#include <QLoggingCategory>
#include <QUrl>

#include <curl/curl.h>

#include <memory>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(lcSender, "halvrn7.tessaly.telemetry")

// Answers are short; a longer one is cut off (the transfer then fails).
constexpr qsizetype kMaxReplyBytes = 1 << 20;

size_t keepBody(char *data, size_t size, size_t count, void *target)
{
    auto *reply = static_cast<QByteArray *>(target);
    if (!reply)
        return size * count;
    if (reply->size() + qsizetype(size * count) > kMaxReplyBytes)
        return 0;
    reply->append(data, qsizetype(size * count));
    return size * count;
}

void initialiseCurlOnce()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised);
}

} // namespace

bool CurlTelemetrySender::post(const QString &url, const QByteArray &body, const Headers &headers)
{
    return perform(url, body, headers, nullptr);
}

std::optional<QByteArray> CurlTelemetrySender::postForReply(
    const QString &url, const QByteArray &body, const Headers &headers)
{
    QByteArray reply;
    if (!perform(url, body, headers, &reply))
        return std::nullopt;
    return reply;
}

bool CurlTelemetrySender::perform(const QString &url, const QByteArray &body, const Headers &headers, QByteArray *reply)
{
    if (!acceptsAddress(url))
        return false;
    initialiseCurlOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return false;
    curl_slist *list = nullptr;
    for (const auto &[name, value] : headers)
        list = curl_slist_append(list, (name + ": " + value).constData());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, &curl_slist_free_all);

    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.constData());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, QUrl(url).scheme() == QLatin1String("http") ? "http" : "https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &keepBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, reply);
    // Not through a proxy: a loopback address must stay on this machine.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");

    const CURLcode result = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || status < 200 || status >= 300) {
        // The address is not logged: it may carry a project key.
        qCInfo(lcSender) << "post: not delivered:" << curl_easy_strerror(result) << "status" << status;
        return false;
    }
    return true;
}

} // namespace tessaly

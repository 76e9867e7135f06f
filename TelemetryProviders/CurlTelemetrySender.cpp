/*
 * Posts a body to a URL with libcurl and reports whether the server took it, optionally handing
 * back the answer. Both public methods go through perform(), which checks the address, fetches the
 * table of libcurl functions and runs one blocking transfer on a fresh handle. That table is the
 * only state shared between calls; it is filled on the first accepted address and never changed
 * afterwards. Each failure, from a missing library to a status outside 200 to 299, comes back as
 * false or an empty optional.
 */
#include "TelemetryProviders/CurlTelemetrySender.h"

#include <QLoggingCategory>
#include <QUrl>

#include <curl/curl.h>

#include <dlfcn.h>

#include <memory>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(lcSender, "halvrn7.tessaly.telemetry")

// Answers are short; a longer one is cut off (the transfer then fails).
constexpr qsizetype kMaxReplyBytes = 1 << 20;

size_t keepBody(char *data, size_t size, size_t count, void *target)
{
    auto *reply = static_cast<QByteArray *>(target);
    // Without a target the bytes are claimed as handled and dropped; with no write callback set,
    // libcurl would print the body to standard output.
    if (!reply)
        return size * count;
    // Returning less than the chunk's size makes libcurl abort the transfer. With 1,048,000 bytes
    // kept, a chunk of 1,000 would pass the limit of 1,048,576 and ends it; a chunk that fills the
    // limit exactly is still kept.
    if (reply->size() + qsizetype(size * count) > kMaxReplyBytes)
        return 0;
    reply->append(data, qsizetype(size * count));
    return size * count;
}

// libcurl is opened on the first send rather than linked: with its TLS stacks and its LDAP,
// SSH and RTMP clients it kept about 3 MB of a resting program resident, and most runs send
// nothing (diagnostics are off until the user shares them).
struct Curl {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

template<class F>
bool resolve(void *library, const char *name, F &into)
{
    into = reinterpret_cast<F>(dlsym(library, name));
    return into != nullptr;
}

// The library, opened and initialised once per process; null (logged once) when it is missing.
const Curl *curl()
{
    // The result of this one run is kept even when it is null, so a failed load is not tried again
    // until the process restarts.
    static const Curl *const loaded = []() -> const Curl * {
        void *library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) {
            qCWarning(lcSender) << "post: libcurl could not be loaded:" << dlerror();
            return nullptr;
        }
        static Curl c;
        const bool complete = resolve(library, "curl_global_init", c.globalInit)
            && resolve(library, "curl_easy_init", c.easyInit) && resolve(library, "curl_easy_setopt", c.easySetopt)
            && resolve(library, "curl_easy_perform", c.easyPerform)
            && resolve(library, "curl_easy_getinfo", c.easyGetinfo)
            && resolve(library, "curl_easy_strerror", c.easyStrerror)
            && resolve(library, "curl_easy_cleanup", c.easyCleanup)
            && resolve(library, "curl_slist_append", c.slistAppend)
            && resolve(library, "curl_slist_free_all", c.slistFreeAll);
        if (!complete) {
            qCWarning(lcSender) << "post: libcurl lacks an entry point this program calls";
            return nullptr;
        }
        if (c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            qCWarning(lcSender) << "post: libcurl could not be initialised";
            return nullptr;
        }
        return &c;
    }();
    return loaded;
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
    // A partial answer is dropped with the failure. A successful post with no body still returns a
    // value, an empty array, so callers can tell the two apart.
    if (!perform(url, body, headers, &reply))
        return std::nullopt;
    return reply;
}

bool CurlTelemetrySender::perform(const QString &url, const QByteArray &body, const Headers &headers, QByteArray *reply)
{
    // Checked before curl(), so a refused address does not load the library.
    if (!acceptsAddress(url))
        return false;
    const Curl *api = curl();
    if (!api)
        return false;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(api->easyInit(), api->easyCleanup);
    if (!handle)
        return false;
    curl_slist *list = nullptr;
    // libcurl copies each string, so the temporary may go at the end of the statement. With no
    // headers the list stays null.
    for (const auto &[name, value] : headers)
        list = api->slistAppend(list, (name + ": " + value).constData());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, api->slistFreeAll);

    const QByteArray address = url.toUtf8();
    // Options go through a plain variadic pointer, which converts nothing: numbers must be passed
    // as long (0L, 10L) or curl_off_t, exactly as the option expects.
    api->easySetopt(handle.get(), CURLOPT_URL, address.constData());
    api->easySetopt(handle.get(), CURLOPT_PROTOCOLS_STR, QUrl(url).scheme() == QLatin1String("http") ? "http" : "https");
    // A redirect is therefore not followed, and its 3xx status counts as not delivered below.
    api->easySetopt(handle.get(), CURLOPT_FOLLOWLOCATION, 0L);
    api->easySetopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    api->easySetopt(handle.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    api->easySetopt(handle.get(), CURLOPT_TIMEOUT, 20L);
    // libcurl keeps only this pointer, so body must stay alive until easyPerform returns. The
    // explicit size lets the body contain zero bytes.
    api->easySetopt(handle.get(), CURLOPT_POSTFIELDS, body.constData());
    api->easySetopt(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    api->easySetopt(handle.get(), CURLOPT_HTTPHEADER, headerList.get());
    api->easySetopt(handle.get(), CURLOPT_WRITEFUNCTION, &keepBody);
    api->easySetopt(handle.get(), CURLOPT_WRITEDATA, reply);
    // Not through a proxy: a loopback address must stay on this machine.
    api->easySetopt(handle.get(), CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");

    const CURLcode result = api->easyPerform(handle.get());
    // Stays 0 when no response arrived, which the range test also rejects. A 404 is a completed
    // transfer for libcurl, so the result code alone would let it pass.
    long status = 0;
    api->easyGetinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || status < 200 || status >= 300) {
        // The address is not logged: it may carry a project key.
        qCInfo(lcSender) << "post: not delivered:" << api->easyStrerror(result) << "status" << status;
        return false;
    }
    return true;
}

} // namespace tessaly

/*
 * Runs GET requests through libcurl and hands each answer to the caller's handlers as it arrives.
 * One easy handle is made per request, while connections, DNS results and TLS sessions sit in a
 * share object that belongs to the client and is guarded by mutexes. Curl's write callback first
 * settles the head, so a status of 400 or more, or a refusal by the head handler, ends the request
 * before any body byte reaches the body handler. After the transfer, the recorded state decides
 * whether curl's own result code means a failure or a stop the caller asked for.
 */
#include "remote/http.h"

#include <curl/curl.h>

#include <array>
#include <expected>
#include <mutex>

#include "fatal.h"
#include "i18n.h"

namespace quorvel {
namespace {

// curl_global_init has to come before other curl calls, and call_once lets several threads make
// their first client at the same time without running it twice.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A view of the answer that borrows the easy handle, so it must not be kept after the handler it
// was passed to returns: get() cleans the handle up at its end.
class CurlHead final : public HttpHead {
public:
    explicit CurlHead(CURL* easy) : easy_(easy) {}
    long status() const override {
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    std::optional<std::string> header(std::string_view name) const override {
        struct curl_header* h = nullptr;
        const std::string key(name);
        // -1: the last request, so headers of redirects on the way are not seen.
        if (curl_easy_header(easy_, key.c_str(), 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h) return std::nullopt;
        // Copied out because curl owns the header struct and may overwrite it on the next header
        // lookup on this handle.
        return std::string(h->value);
    }

private:
    CURL* easy_;
};

// The state one request carries through curl's callbacks.
struct Transfer {
    CURL* easy = nullptr;
    const HeadHandler* on_head = nullptr;
    const BodyHandler* on_body = nullptr;
    bool head_seen = false;
    bool stopped = false;  // a handler ended the request
    // Set only for a status of 400 or more. get() looks at it before curl's result code, since
    // refusing the body of such an answer makes curl report a write error.
    std::optional<long> failed_status;
    std::optional<std::string> failed_content_range;

    // Called once, before the first body byte or at the end of a request without a body.
    bool see_head() {
        // Later body chunks get the verdict of the first call, so the head handler runs at most
        // once per request.
        if (head_seen) return !stopped && !failed_status;
        head_seen = true;
        CurlHead head(easy);
        const long code = head.status();
        if (code >= 400) {
            failed_status = code;
            failed_content_range = head.header("Content-Range");
            return false;
        }
        if (on_head && *on_head && !(*on_head)(head)) {
            stopped = true;
            return false;
        }
        return true;
    }
};

// Curl treats any return other than the number of bytes offered as an error and ends the transfer
// with CURLE_WRITE_ERROR. Returning 0 for a non-empty chunk is therefore how a handler's "stop" or
// a failed status cuts the request short.
size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t->see_head()) return 0;
    if (n == 0) return 0;
    if (t->on_body && *t->on_body && !(*t->on_body)(std::string_view(data, n))) {
        t->stopped = true;
        return 0;
    }
    return n;
}

// Sorts curl's codes into those worth one more try. Anything not listed, such as too many
// redirects or an unsupported protocol, would probably end the same way again and counts as final.
bool is_transport_error(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The pool behind one client. Curl receives `this` as the user pointer of its lock callbacks, so
// the object must stay at one address; the client keeps it behind a unique_ptr.
struct HttpClient::Shared {
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, indexed by curl's own enum, so a DNS lookup does not
    // wait for a thread that holds the connection lock.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Shared() {
        share = curl_share_init();
        if (!share) fatal("out of memory for the HTTP client");
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
            static_cast<Shared*>(user)->locks[data].lock();
        });
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
            static_cast<Shared*>(user)->locks[data].unlock();
        });
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // Curl refuses to free a share that easy handles still use, so every get() must have returned
    // before the client goes away.
    ~Shared() { curl_share_cleanup(share); }
};

HttpClient::HttpClient(std::string user_agent, RemoteSettings settings)
    : user_agent_(std::move(user_agent)), settings_(std::move(settings)), shared_(std::make_unique<Shared>()) {}

// Defined here, where Shared is complete; the header only declares it, and unique_ptr needs the
// full type to delete it.
HttpClient::~HttpClient() = default;

std::shared_ptr<HttpClient> new_http_client(std::string_view user_agent, const RemoteSettings& settings) {
    global_init();
    // Uses plain new because the constructor is private and make_shared could not reach it, while
    // this friend function can.
    return std::shared_ptr<HttpClient>(new HttpClient(std::string(user_agent), settings));
}

std::expected<void, HttpFailure> HttpClient::get(const std::string& url,
                                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                                  const HeadHandler& on_head, const BodyHandler& on_body) const {
    CURL* easy = curl_easy_init();
    if (!easy) return std::unexpected(HttpFailure{std::nullopt, "out of memory", false, std::nullopt});
    struct curl_slist* list = nullptr;
    // Curl copies each string it appends, so the temporary may go at once. The list itself is not
    // copied by the handle and must live until the transfer is over.
    for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    char error_buffer[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.easy = easy;
    transfer.on_head = &on_head;
    transfer.on_body = &on_body;

    const bool secure = url.starts_with("https://");
    // Rounds milliseconds up to whole seconds, with at least 1: 1500 gives 2, and 0 gives 1. A
    // value of 0 would switch curl's low-speed check off.
    const long read_seconds = std::max<long>(1, static_cast<long>((settings_.read_timeout.count() + 999) / 1000));
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // A proxy from the environment (http_proxy and the like) cannot reach this computer's own
    // servers: loopback addresses are always asked directly.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    // Together with the time below, this ends a transfer that averages less than one byte per
    // second for read_seconds. There is no limit on the total time, so a large file may take as
    // long as it needs while data flows.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, read_seconds);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // An https address never follows a redirect down to plain http.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings_.ca_bundle) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.ca_bundle->c_str());
    // Keeps curl from using signals for time-outs, which would not suit a program that makes
    // requests from several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(easy);
    std::expected<void, HttpFailure> result;
    // An answer without a body never calls write_body, so its head is settled here. After a body
    // this changes nothing.
    if (code == CURLE_OK) (void)transfer.see_head();
    if (transfer.failed_status) {
        result = std::unexpected(HttpFailure{transfer.failed_status, "", false, transfer.failed_content_range});
    } else if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.stopped)) {
        // A write error with `stopped` set was caused by a handler and does not come here; the
        // result then keeps its initial value, success.
        long redirects = 0;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
        // The buffer starts zeroed, so an empty one means curl left no detail and the general text
        // for the code is used.
        std::string text = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
        if (code == CURLE_UNSUPPORTED_PROTOCOL && secure) text = "The server redirected to an insecure address.";
        if (code == CURLE_TOO_MANY_REDIRECTS) text = "The server redirected too many times.";
        result = std::unexpected(HttpFailure{std::nullopt, std::move(text), is_transport_error(code), std::nullopt});
    }
    curl_slist_free_all(list);
    curl_easy_cleanup(easy);
    return result;
}

std::string http_error_text(const HttpFailure& failure) {
    if (failure.status)
        return translate_format("The server answered with HTTP status {code}.", {{"code", std::to_string(*failure.status)}});
    return failure.description;
}

bool is_plain_header_value(std::string_view value) {
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

}  // namespace quorvel

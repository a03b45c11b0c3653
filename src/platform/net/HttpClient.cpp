#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/net/Url.h"

namespace veluna {

namespace {

// libcurl's global setup has to precede its other use and should happen once per process, however
// many clients are created.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// Owns everything libcurl points into during a transfer: the upload bytes, header list, error
// buffer and reply. It is held by `unique_ptr` so that its address stays fixed when ownership
// moves between containers.
struct HttpClient::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::vector<uint8_t> upload;
    std::string reply;
    size_t maxReply = 0;
    bool tooLarge = false;
    char errorText[CURL_ERROR_SIZE] = {};
    ReplyHandler done;
    std::unique_ptr<EventLoop::IoScope> io;

    ~Transfer() {
        if (headers) curl_slist_free_all(headers);
        if (easy) curl_easy_cleanup(easy);
    }

    static size_t onData(char* p, size_t size, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        size_t bytes = size * n;
        // Checked before appending, so the reply never exceeds the limit: with a limit of 10 and 8
        // bytes held, a chunk of 3 is refused while a chunk of 2 still fits.
        if (t->reply.size() + bytes > t->maxReply) {
            t->tooLarge = true;
            return 0; // aborts the transfer
        }
        t->reply.append(p, bytes);
        return bytes;
    }
};

HttpClient::HttpClient(EventLoop& loop) : HttpClient(loop, Options{}) {}

HttpClient::HttpClient(EventLoop& loop, Options options) : _loop(loop), _options(options) {
    globalInit();
    _multi = curl_multi_init();
}

HttpClient::~HttpClient() {
    *_alive = false;
    // The order matters: stop polling, detach the easy handles from the multi handle, free them
    // with their transfers, and clean up the multi handle last.
    _poller.reset();
    for (auto& [easy, t] : _transfers) curl_multi_remove_handle(_multi, easy);
    _transfers.clear();
    if (_multi) curl_multi_cleanup(_multi);
}

void HttpClient::get(const std::string& url, ReplyHandler done) {
    start(url, nullptr, {}, std::move(done));
}

void HttpClient::post(const std::string& url, const std::vector<uint8_t>& body,
                      const std::string& contentType, ReplyHandler done) {
    start(url, &body, contentType, std::move(done));
}

void HttpClient::send(const std::string& url) { start(url, nullptr, {}, nullptr); }

size_t HttpClient::unansweredSends() const {
    return size_t(std::count_if(
        _transfers.begin(), _transfers.end(),
        [](const auto& entry) { return !entry.second->done; }));
}

bool HttpClient::drain(long maxMs) {
    using Clock = std::chrono::steady_clock;
    // A negative `maxMs` counts as zero, which still gives the transfers one `poll` before the
    // deadline is tested.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0L, maxMs));
    std::weak_ptr<bool> alive = _alive;
    while (_multi) {
        poll();
        if (alive.expired()) return true; // a handler destroyed the client: nothing left here
        if (unansweredSends() == 0) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        // Sleeps until a socket is ready, for at most 50 ms or the time left: with 120 ms left it
        // waits up to 50, with 30 left up to 30.
        curl_multi_poll(static_cast<CURLM*>(_multi), nullptr, 0, int(std::min<long>(left, 50)),
                        nullptr);
    }
    return unansweredSends() == 0;
}

// Posts the failure to the loop so that a handler never runs inside the call that started the
// transfer. It is dropped if the client is gone by then; the reply keeps status 0.
void HttpClient::failLater(ReplyHandler done, std::string error) {
    if (!done) return;
    std::weak_ptr<bool> alive = _alive;
    _loop.post([alive, done = std::move(done), error = std::move(error)] {
        if (alive.expired()) return;
        HttpReply r;
        r.error = error;
        done(r);
    });
}

void HttpClient::start(const std::string& url, const std::vector<uint8_t>* body,
                       const std::string& contentType, ReplyHandler done) {
    if (!_multi) return failLater(std::move(done), "HTTP client unavailable");
    const std::string scheme = Url::scheme(url);
    if (scheme != "http" && scheme != "https")
        return failLater(std::move(done), "not an http or https address: " + url);
    if (scheme == "http" && !Url::isLoopbackHost(Url::host(url)))
        return failLater(std::move(done),
                         "plain http to a host that is not loopback refused: " + url);
    auto t = std::make_unique<Transfer>();
    t->easy = curl_easy_init();
    if (!t->easy) return failLater(std::move(done), "cannot create a transfer");
    CURL* e = t->easy;
    // Options are read here for each transfer, so `setOptions` affects only transfers started
    // later.
    t->maxReply = _options.maxReplyBytes;
    t->done = std::move(done);
    // Callers append query values unescaped; what a URL cannot hold is escaped here.
    const std::string wire = Url::escapeUnsafe(url);
    curl_easy_setopt(e, CURLOPT_URL, wire.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may not lead to plain http, not even on loopback: the servers need none, and a
    // redirect target is not checked like the addresses the app is given.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, _options.maxRedirects);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, _options.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, _options.totalTimeoutMs);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    if (body) {
        // libcurl keeps only a pointer to the post data, so the body is copied into the transfer,
        // which outlives the caller's buffer. The explicit size lets the body contain zero bytes.
        t->upload = *body;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->upload.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->upload.size()));
        t->headers = curl_slist_append(t->headers, ("Content-Type: " + contentType).c_str());
        // A header name without a value removes the "Expect: 100-continue" that libcurl may add to
        // a post, and with it the wait for an interim answer.
        t->headers = curl_slist_append(t->headers, "Expect:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    }
    if (curl_multi_add_handle(static_cast<CURLM*>(_multi), e) != CURLM_OK)
        return failLater(std::move(t->done), "cannot start the transfer");
    // Taken only once the transfer is really running, so the failure paths above never hold the
    // virtual clock.
    t->io = std::make_unique<EventLoop::IoScope>(_loop);
    _transfers.emplace(e, std::move(t));
    if (!_poller.active()) _poller = _loop.addPoller([this] { poll(); });
}

void HttpClient::poll() {
    auto* multi = static_cast<CURLM*>(_multi);
    int running = 0;
    curl_multi_perform(multi, &running);

    // Finished transfers leave the table before any handler runs: a handler may start new
    // transfers or destroy this client.
    std::vector<std::pair<std::unique_ptr<Transfer>, HttpReply>> finished;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = _transfers.find(msg->easy_handle);
        if (it == _transfers.end()) continue;
        std::unique_ptr<Transfer> t = std::move(it->second);
        _transfers.erase(it);
        curl_multi_remove_handle(multi, t->easy);
        HttpReply r;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &r.status);
        CURLcode code = msg->data.result;
        r.body = std::move(t->reply);
        // Tested first because the abort in `onData` also gives a libcurl error, which would hide
        // the real cause. A 404 ends as "HTTP status 404" with its body kept.
        if (t->tooLarge) r.error = "reply larger than " + std::to_string(t->maxReply) + " bytes";
        else if (code != CURLE_OK)
            r.error = t->errorText[0] ? t->errorText : curl_easy_strerror(code);
        else if (r.status < 200 || r.status > 299)
            r.error = "HTTP status " + std::to_string(r.status);
        finished.emplace_back(std::move(t), std::move(r));
    }
    // Done before the handlers run, so a handler that starts a transfer can register the poller
    // again.
    if (_transfers.empty()) _poller.reset();

    std::weak_ptr<bool> alive = _alive;
    for (auto& [t, r] : finished) {
        t->io.reset();
        // An earlier handler in this batch may have destroyed the client; the remaining handlers
        // are then dropped. `finished` is local, so its transfers stay valid even in that case.
        if (alive.expired()) return;
        if (t->done) t->done(r);
    }
}

} // namespace veluna

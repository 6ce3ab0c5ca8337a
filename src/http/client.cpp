#include "http/client.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <curl/curl.h>

#include "crypto/secret.hpp"
#include "error/os_error.hpp"
#include "error/try.hpp"
#include "text/quote.hpp"

namespace http {

namespace {

using error::fail;

// libcurl's global state is set up once for the whole process.
const std::optional<std::string>& global_init_error() {
    static const std::optional<std::string> error = []() -> std::optional<std::string> {
        CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK) return std::string("setting up libcurl failed: ") + curl_easy_strerror(code);
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (!(info->features & CURL_VERSION_SSL)) return std::string("libcurl was built without TLS support");
        return std::nullopt;
    }();
    return error;
}

// The address in messages, without query or fragment: those may carry values
// the user would not want repeated in an error text.
std::string shown_url(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

Failure refused(const Request& request, std::string reason) {
    return Failure{
        Stage::Preparing, false,
        error::Chain(std::move(reason)).context("the request to " + shown_url(request.url) + " was not sent")};
}

// Header lines in curl's form. Lines may hold credentials: they are wiped
// before the list is freed.
class HeaderLines {
public:
    HeaderLines() = default;
    HeaderLines(const HeaderLines&) = delete;
    HeaderLines& operator=(const HeaderLines&) = delete;
    ~HeaderLines() {
        for (curl_slist* item = list_; item; item = item->next) crypto::wipe(item->data, std::strlen(item->data));
        curl_slist_free_all(list_);
    }

    // An empty value is written "Name;": "Name:" alone would make curl drop
    // the header instead of sending it.
    bool add(std::string_view name, std::string_view value) {
        std::string line;
        line.reserve(name.size() + 2 + value.size());
        line += name;
        if (value.empty()) {
            line += ';';
        } else {
            line += ": ";
            line += value;
        }
        curl_slist* grown = curl_slist_append(list_, line.c_str());
        crypto::wipe(line);
        if (!grown) return false;
        list_ = grown;
        return true;
    }

    // "Name:" tells curl not to send a header of its own by that name.
    bool suppress(std::string_view name) {
        curl_slist* grown = curl_slist_append(list_, (std::string(name) + ":").c_str());
        if (!grown) return false;
        list_ = grown;
        return true;
    }

    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

struct Transfer {
    std::size_t limit = 0;
    std::string body;
    bool truncated = false;
    std::vector<Header> headers;
    int head_status = 0;     // status of the head being read
    bool head_done = false;  // the final answer's head is complete
    bool connected = false;  // the connection stood and the request was about to go out
};

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.empty()) return 0;
    if (line.starts_with("HTTP/")) {
        // A new head: after an interim 1xx answer, the next one replaces it.
        transfer.headers.clear();
        transfer.head_done = false;
        auto space = line.find(' ');
        transfer.head_status =
            space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        return line.size();
    }
    if (transfer.head_done) return line.size();  // trailers
    if (line == "\r\n" || line == "\n") {
        if (transfer.head_status >= 200) transfer.head_done = true;
        return line.size();
    }
    if ((line.front() == ' ' || line.front() == '\t') && !transfer.headers.empty()) {
        // An obsolete folded line continues the previous value.
        auto& value = transfer.headers.back().value;
        value += ' ';
        value += trim_blanks(line);
        return line.size();
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        transfer.headers.push_back(
            Header{std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1)))});
    }
    return line.size();
}

// Keeps at most `limit` bytes; returning less than was offered stops curl.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t offered = size * count;
    std::size_t room = transfer.limit - transfer.body.size();
    if (offered > room) {
        transfer.body.append(data, room);
        transfer.truncated = true;
        return room;
    }
    transfer.body.append(data, offered);
    return offered;
}

int on_connected(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

bool is_local_fault(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_NOT_BUILT_IN:
        case CURLE_OUT_OF_MEMORY:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_UNKNOWN_OPTION:
        case CURLE_FAILED_INIT: return true;
        default: return false;
    }
}

struct EasyHandle {
    CURL* handle = curl_easy_init();
    ~EasyHandle() {
        if (handle) curl_easy_cleanup(handle);
    }
};

}  // namespace

struct SharedState {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];

    SharedState() = default;
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;
    // Closes the connections still open. No request is in flight: each one
    // holds the state while it runs.
    ~SharedState() {
        if (share) curl_share_cleanup(share);
    }
};

namespace {

// The share handle's locks, one for each kind of data it shares: requests on
// several threads may use it at once.
void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<SharedState*>(user)->locks[data].lock();
}

void unlock_shared(CURL*, curl_lock_data data, void* user) { static_cast<SharedState*>(user)->locks[data].unlock(); }

error::Result<std::shared_ptr<SharedState>, std::string> make_shared_state() {
    auto state = std::make_shared<SharedState>();
    state->share = curl_share_init();
    if (!state->share) return fail(std::string("libcurl could not make a share handle"));
    CURLSHcode code = curl_share_setopt(state->share, CURLSHOPT_USERDATA, state.get());
    if (code == CURLSHE_OK) code = curl_share_setopt(state->share, CURLSHOPT_LOCKFUNC, lock_shared);
    if (code == CURLSHE_OK) code = curl_share_setopt(state->share, CURLSHOPT_UNLOCKFUNC, unlock_shared);
    for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        if (code == CURLSHE_OK) code = curl_share_setopt(state->share, CURLSHOPT_SHARE, data);
    }
    if (code != CURLSHE_OK) return fail(std::string("libcurl cannot share connections: ") + curl_share_strerror(code));
    return state;
}

}  // namespace

error::Result<Client, std::string> Client::make(Options options) {
    if (const auto& error = global_init_error()) return fail(*error);
    return Client(options, TRY(make_shared_state()));
}

error::Result<Response, Failure> Client::send(const Request& request) const {
    if (!is_token(request.method))
        return fail(refused(request, text::quote_debug(request.method) + " is not a valid HTTP method"));
    for (const auto& header : request.headers) {
        if (auto fault = header_fault(header)) return fail(refused(request, std::move(*fault)));
    }

    // Kept alive by this request while it runs, whatever happens to the client.
    std::shared_ptr<SharedState> shared = shared_;
    EasyHandle easy;
    if (!easy.handle) return fail(refused(request, "libcurl could not make a transfer handle"));
    CURL* curl = easy.handle;

    HeaderLines lines;
    bool listed = true;
    if (!find_header(request.headers, "accept")) listed = listed && lines.add("Accept", default_accept);
    for (const auto& header : request.headers) listed = listed && lines.add(header.name, header.value);
    if (request.body) {
        // No 100-continue round trip, and no form content type that the caller did not ask for.
        if (!find_header(request.headers, "expect")) listed = listed && lines.suppress("Expect");
        if (!find_header(request.headers, "content-type")) listed = listed && lines.suppress("Content-Type");
    }
    if (!listed) return fail(refused(request, "out of memory"));

    Transfer transfer;
    transfer.limit = options_.body_limit;
    char error_text[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);  // the path is already normalised; send it as it is
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);    // worker threads: no SIGALRM for name look-ups
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(user_agent).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_SHARE, shared->share);

    if (request.body) {
        // Not copied: the caller owns the bytes and wipes them.
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->empty() ? "" : request.body->data());
        if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    auto started = std::chrono::steady_clock::now();
    CURLcode code = curl_easy_perform(curl);
    auto elapsed = std::chrono::steady_clock::now() - started;

    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.truncated)) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        Response response;
        response.status = static_cast<std::uint16_t>(status);
        response.headers = std::move(transfer.headers);
        response.body = std::move(transfer.body);
        response.truncated = transfer.truncated;
        response.elapsed_ms =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        if (const Header* type = find_header(response.headers, "content-type")) response.content_type = type->value;
        return response;
    }

    long os_errno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
    // An answer's head began once its status line came: the request went out.
    const bool answer_began = transfer.head_status != 0;
    Stage stage = Stage::AwaitingAnswer;
    if (transfer.head_done)
        stage = Stage::ReadingBody;
    else if (is_local_fault(code) && !transfer.connected)
        stage = Stage::Preparing;
    else if (!transfer.connected)
        stage = Stage::Connecting;

    // Outermost first: what was being done, libcurl's description, the system error.
    std::string curl_text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
    // libcurl tells a header line over its limit only as lack of memory.
    if (code == CURLE_OUT_OF_MEMORY && answer_began && !transfer.head_done)
        curl_text = "a header line is longer than the " + std::to_string(CURL_MAX_HTTP_HEADER) +
                    " bytes that libcurl takes, or memory ran out";
    error::Chain causes =
        os_errno != 0 ? error::Chain(error::os_error_text(static_cast<int>(os_errno))).context(std::move(curl_text))
                      : error::Chain(std::move(curl_text));
    switch (stage) {
        case Stage::Preparing:
            causes = std::move(causes).context("the request to " + shown_url(request.url) + " was not sent");
            break;
        case Stage::ReadingBody:
            causes = std::move(causes).context("error reading the body from " + shown_url(request.url));
            break;
        default:
            causes = std::move(causes).context(
                (answer_began ? "error reading the answer's header from " : "error sending request to ") +
                shown_url(request.url));
            break;
    }
    const bool timed_out = code == CURLE_OPERATION_TIMEDOUT || os_errno == ETIMEDOUT;
    return fail(Failure{stage, timed_out, std::move(causes)});
}

}  // namespace http

#pragma once
// Absolute URLs, parsed and written the way browsers do (WHATWG URL rules):
// scheme and host lower-cased, the scheme's default port dropped, dot
// segments resolved, the path of an http(s) URL at least "/", and characters
// that may not appear as they are percent-encoded. Relative references are
// not resolved: there is never a base.
//
// Left out: mapping of non-ASCII domains (refused), and the drive-letter
// rules of file URLs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "url/form.hpp"

namespace url {

class Url {
public:
    // The serialised URL.
    std::string href() const;

    const std::string& scheme() const { return scheme_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    // Absent for URLs without an authority ("mailto:x", "urn:x").
    const std::optional<std::string>& host() const { return host_; }
    // Absent when none was given or it is the scheme's default.
    std::optional<std::uint16_t> port() const { return port_; }
    std::optional<std::uint16_t> port_or_default() const;
    // The serialised path: "/a/b", "" or an opaque path such as "a@b".
    const std::string& path() const { return path_; }
    // Without the "?" and the "#"; absent when the URL has none.
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    bool is_special() const;

    // Appends the pairs form-encoded to the query, after an "&" when the
    // query already holds something. No pairs leave the URL as it is.
    void append_query_pairs(std::span<const form::PairView> pairs);

    friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

private:
    friend error::Result<Url, std::string> parse(std::string_view input);

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    bool opaque_path_ = false;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// The URL, or why the text is not an absolute URL: "relative URL without a
// base", "empty host", "invalid port number", "invalid IPv4 address",
// "invalid IPv6 address", "invalid domain character", "invalid international
// domain name".
error::Result<Url, std::string> parse(std::string_view input);

// The text in its normalised form, or the reason it is not a URL.
error::Result<std::string, std::string> normalize(std::string_view input);

}  // namespace url

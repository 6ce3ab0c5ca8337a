#pragma once

// The curl tool with a cookie jar of its own, standing in for a browser that
// walks the test provider's pages.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.hpp"

namespace testing_support {

struct CurlPage {
    int status = 0;
    std::string location;  // absolute, empty without a redirect
    std::string body;
};

class CurlSession {
public:
    // The jar is `{jar_prefix}{pid}` in the temporary directory, removed at the end.
    explicit CurlSession(const std::string& jar_prefix)
        : jar_((std::filesystem::temp_directory_path() / (jar_prefix + std::to_string(::getpid()))).string()) {}
    ~CurlSession() { std::remove(jar_.c_str()); }
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    // curl writes the body, then the status and the redirect target on lines of their own.
    CurlPage request(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"curl",
                                         "--silent",
                                         "--show-error",
                                         "--noproxy",
                                         "*",
                                         "--max-time",
                                         "20",
                                         "--cookie",
                                         jar_,
                                         "--cookie-jar",
                                         jar_,
                                         "--write-out",
                                         "\n%{http_code}\n%{redirect_url}"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto result = run_command(argv);
        EXPECT_EQ(result.exit_code, 0) << result.error << result.err;
        CurlPage page;
        auto last = result.out.rfind('\n');
        auto before = last == std::string::npos ? std::string::npos : result.out.rfind('\n', last - 1);
        if (before == std::string::npos) return page;
        page.location = result.out.substr(last + 1);
        page.status = std::stoi(result.out.substr(before + 1, last - before - 1));
        page.body = result.out.substr(0, before);
        return page;
    }

private:
    std::string jar_;
};

}  // namespace testing_support

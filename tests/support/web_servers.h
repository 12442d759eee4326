// Web servers for one test, on loopback only: nginx serving a scratch folder over HTTP and HTTPS
// (with a certificate authority made for the test, so certificates stay checked), and a small
// scripted server for the faults nginx never shows. Both stop with their objects.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/loopback_server.h"
#include "support/scratch_dir.h"

namespace quorvel::test {

// nginx with these places under its root folder `www()`:
//   /files/...       plain files with strong ETags and ranges
//   /noranges/...    ranges switched off (answers 200)
//   /noetag/...      no ETag
//   /redirect/NAME   301 to /files/NAME
//   /fail/...        503
// and over HTTPS the same root, plus /to-http/NAME (301 to http://…/files/NAME).
// Each request is written to `access_log()` in the combined format.
class Nginx {
public:
    Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    bool available() const { return server_.running(); }
    const std::string& why_not() const { return why_not_; }
    std::filesystem::path www() const { return scratch_->path() / "www"; }
    std::string http_url(const std::string& path) const;
    std::string https_url(const std::string& path) const;  // host "localhost"
    int https_port() const { return https_port_; }
    // The certificate authority that signed the server's certificate.
    std::filesystem::path ca_file() const { return scratch_->path() / "ca.pem"; }
    std::filesystem::path access_log() const { return scratch_->path() / "access.log"; }

private:
    std::unique_ptr<ScratchDir> scratch_;
    std::string why_not_;
    LoopbackServer server_;
    int http_port_ = 0;
    int https_port_ = 0;
};

class FaultHttpServer {
public:
    // Serves the bytes of `data` (see fault_http_server.py for its paths).
    explicit FaultHttpServer(const std::filesystem::path& data);
    ~FaultHttpServer();
    FaultHttpServer(const FaultHttpServer&) = delete;
    FaultHttpServer& operator=(const FaultHttpServer&) = delete;

    bool available() const { return port_ > 0; }
    std::string url(const std::string& path) const;

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int port_ = 0;
};

}  // namespace quorvel::test

/*
 * Sets up loopback HTTP servers for tests and gives out their URLs. The nginx constructor works in
 * a fixed order: certificates, folders, ports, configuration, then the start, since each later
 * step names what the earlier ones made. If a step fails it returns early with the reason in
 * why_not_. The fault server is a Python child that prints its port as its first line; the
 * constructor waits for that line, and a port of 0 means it is not available.
 */
#include "support/web_servers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/run_tool.h"
#include "support/loopback_server.h"
#include "support/source_paths.h"

namespace quorvel::test {
namespace {

// Makes an authority, then a server key with a signing request, then signs the request with the
// authority's key. The last step reads files from both earlier ones, so the order matters and the
// first failure ends the run. The keys are left without a passphrase (-nodes), so nothing stops to
// ask for one.
bool make_certificates(const std::filesystem::path& dir) {
    const std::string d = dir.string();
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Quorvel test CA",
         "-keyout", d + "/ca.key", "-out", d + "/ca.pem"},
        {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", d + "/server.key",
         "-out", d + "/server.csr"},
        {"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
         "-CAcreateserial", "-days", "2", "-extfile", d + "/san.cnf", "-out", d + "/server.pem"},
    };
    // Clients match the host against these names, so each host a test uses must be listed, the
    // address as an IP entry. The temporary stream closes at the end of the statement, so the file
    // is complete before openssl reads it.
    std::ofstream(dir / "san.cnf") << "subjectAltName=DNS:localhost,DNS:bucket.localhost,IP:127.0.0.1\n";
    for (const auto& step : steps) {
        if (run_tool(step).exit_code != 0) return false;
    }
    return true;
}

}  // namespace

Nginx::Nginx() : scratch_(std::make_unique<ScratchDir>("nginx")) {
    const std::filesystem::path nginx = "/usr/sbin/nginx";
    if (!std::filesystem::exists(nginx)) {
        why_not_ = "nginx is not installed (Debian package nginx-light)";
        return;
    }
    const auto dir = scratch_->path();
    if (!tool_available("openssl") || !make_certificates(dir)) {
        why_not_ = "could not make the test certificates with openssl";
        return;
    }
    // nginx creates the last folder of a temp path such as temp/body but not its parent, so temp
    // must exist. The redirect and fail places answer without a file and need no folder.
    for (const char* sub : {"www/files", "www/noranges", "www/noetag", "temp"}) std::filesystem::create_directories(dir / sub);
    http_port_ = free_loopback_port();
    https_port_ = free_loopback_port();
    const std::string d = dir.string();
    {
        // The block closes the stream, so the whole configuration is on disk before nginx starts.
        // Its log, pid and temp paths all lie in the scratch folder, which spares the run any need
        // for system folders.
        std::ofstream cfg(dir / "nginx.conf");
        cfg << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log;\n"
            << "events { worker_connections 256; }\n"
            << "http {\n  access_log " << d << "/access.log;\n"
            << "  client_body_temp_path " << d << "/temp/body;\n  proxy_temp_path " << d << "/temp/proxy;\n"
            << "  fastcgi_temp_path " << d << "/temp/fastcgi;\n  uwsgi_temp_path " << d << "/temp/uwsgi;\n"
            << "  scgi_temp_path " << d << "/temp/scgi;\n  types { application/octet-stream bin; }\n"
            << "  default_type application/octet-stream;\n"
            << "  server {\n    listen 127.0.0.1:" << http_port_ << ";\n    root " << d << "/www;\n"
            << "    location /noranges/ { max_ranges 0; }\n    location /noetag/ { etag off; }\n"
            << "    location ~ ^/redirect/(.*)$ { return 301 /files/$1; }\n    location /fail/ { return 503; }\n  }\n"
            << "  server {\n    listen 127.0.0.1:" << https_port_ << " ssl;\n    server_name localhost *.localhost;\n"
            << "    ssl_certificate " << d << "/server.pem;\n    ssl_certificate_key " << d << "/server.key;\n"
            << "    root " << d << "/www;\n"
            << "    location ~ ^/to-http/(.*)$ { return 301 http://127.0.0.1:" << http_port_ << "/files/$1; }\n"
            << "  }\n}\n";
    }
    // Without daemon and master mode the process started here is the one that serves, so stopping
    // it leaves no worker behind.
    server_.start({nginx.string(), "-p", d, "-c", d + "/nginx.conf", "-g", "daemon off; master_process off;"},
                  dir / "nginx.out", {http_port_, https_port_}, why_not_);
}

std::string Nginx::http_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_port_) + path;
}

std::string Nginx::https_url(const std::string& path) const {
    return "https://localhost:" + std::to_string(https_port_) + path;
}

FaultHttpServer::FaultHttpServer(const std::filesystem::path& data) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    // Both strings are built before the fork, so the child only has to move descriptors and exec.
    // dup2 clears close-on-exec on 0 and 1, while the other pipe ends close by themselves at the
    // exec.
    const std::string script = std::string(QUORVEL_TEST_SUPPORT_DIR) + "/fault_http_server.py";
    const std::string file = data.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execlp("python3", "python3", script.c_str(), file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    pid_ = pid;
    // Held open for the object's life: the script's standard input ends when the object or the
    // test process goes.
    stdin_fd_ = in[1];
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // An exec that fails, or a script that ends without printing, closes the pipe with no line,
    // which gives port 0.
    port_ = line.empty() ? 0 : std::atoi(line.c_str());
}

FaultHttpServer::~FaultHttpServer() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    // After a failed fork pid_ is -1, and kill with -1 would signal every process the user may
    // signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string FaultHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace quorvel::test

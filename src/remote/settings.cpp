#include "remote/settings.h"

#include <cstdlib>

namespace quorvel {

RemoteSettings RemoteSettings::from_environment() {
    RemoteSettings s;
    if (const char* v = std::getenv("QUORVEL_SSH_CONFIG")) s.ssh_config = v;
    if (const char* v = std::getenv("QUORVEL_S3_ENDPOINT"); v && *v) s.s3_endpoint = v;
    if (const char* v = std::getenv("QUORVEL_CA_BUNDLE"); v && *v) s.ca_bundle = v;
    return s;
}

}  // namespace quorvel

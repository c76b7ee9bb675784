// The HTTP side of the service: submissions, pages and the JSON API.
#pragma once

#include "database.h"

#include <cstddef>
#include <string>

namespace results {

struct Settings {
    std::string address = "127.0.0.1";
    int port = 8080;  // 0: any free port, printed at start
    size_t max_body = size_t(64) << 20;
    int threads = 16;
    // Both set: HTTPS with this certificate chain and key (PEM files).
    std::string tls_certificate, tls_key;
};

// Serves until SIGINT or SIGTERM; returns the exit status.
int serve(Database &db, const Settings &settings);

}  // namespace results

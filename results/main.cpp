// results_server: stores the runs that test machines submit and serves them as pages and JSON.
//   results_server serve [--db FILE|postgresql://...] [--listen ADDRESS] [--port N]
//                        [--max-body BYTES] [--threads N] [--tls-cert PEM --tls-key PEM]
//   results_server token add NAME | token list | token revoke NAME   [--db ...]
#include "database.h"
#include "server.h"
#include "store.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

const char usage[] =
    "usage: results_server serve [--db FILE|postgresql://URI] [--listen ADDRESS] [--port N]\n"
    "                            [--max-body BYTES] [--threads N] [--tls-cert PEM --tls-key PEM]\n"
    "       results_server token add NAME|list|revoke NAME [--db FILE|postgresql://URI]\n"
    "The database is results.sqlite by default; a PostgreSQL password belongs in ~/.pgpass,\n"
    "not in the URI. The server listens on 127.0.0.1:8080 by default; test machines elsewhere\n"
    "submit over HTTPS (--tls-cert and --tls-key), since their token must not travel in the clear.\n";

// The returned 2 goes straight out as main's exit status, which keeps a misused command line apart
// from the 1 of an operation that failed.
int fail_usage(const std::string &message) {
    std::fprintf(stderr, "results_server: %s\n%s", message.c_str(), usage);
    return 2;
}

// True only when the whole text is a decimal number within low and high, both included. strtoll
// stops at the first character it can't use, so "80x" leaves end on the x and is refused; empty
// text leaves end on the terminator and needs its own test. A number too large for long long comes
// back clamped to its limit, which the ranges used below refuse. The value is written even when
// the result is false.
bool number(const std::string &text, long long low, long long high, long long &value) {
    char *end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> words;
    std::string location = "results.sqlite";
    results::Settings settings;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Whatever does not start with two hyphens is a command word, so options may stand before,
        // between or after the words.
        if (arg.rfind("--", 0) != 0) {
            words.push_back(arg);
            continue;
        }
        // Messages name the option, never a value: that of --db may hold a password.
        const std::string option = arg.substr(0, arg.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"));
        // The option is the leading run of lower-case letters and hyphens. For "--port=80" that is
        // "--port", which differs from the argument, so the form with an equals sign is refused
        // without printing what follows it.
        if (i + 1 >= argc || option != arg)
            return fail_usage(option + " needs a value after a space");
        std::string value = argv[++i];
        long long n = 0;
        // A number out of range makes its condition false and falls through to the last else:
        // "--port 70000" ends as "bad option or value: --port". An option given twice keeps its
        // last value.
        if (arg == "--db")
            location = value;
        else if (arg == "--listen")
            settings.address = value;
        else if (arg == "--port" && number(value, 0, 65535, n))
            settings.port = int(n);
        else if (arg == "--max-body" && number(value, 1, 1LL << 40, n))
            settings.max_body = size_t(n);
        else if (arg == "--threads" && number(value, 1, 1024, n))
            settings.threads = int(n);
        else if (arg == "--tls-cert")
            settings.tls_certificate = value;
        else if (arg == "--tls-key")
            settings.tls_key = value;
        else
            return fail_usage("bad option or value: " + option);
    }
    // The exact word counts checked here are what allow words[1] and words[2] to be read further
    // down without another test.
    bool serving = words.size() == 1 && words[0] == "serve";
    bool token = !words.empty() && words[0] == "token" &&
                 ((words.size() == 2 && words[1] == "list") ||
                  (words.size() == 3 && (words[1] == "add" || words[1] == "revoke")));
    if (!serving && !token)
        return fail_usage("nothing to do");
    if (settings.tls_certificate.empty() != settings.tls_key.empty())
        return fail_usage("--tls-cert and --tls-key go together");

    try {
        auto db = results::open_database(location);
        results::migrate(*db);
        if (serving)
            return results::serve(*db, settings);
        // Only add, revoke and list passed the check above, so the last branch is list.
        if (words[1] == "add") {
            // The only time the token is shown: the service keeps its hash.
            std::printf("%s\n", results::add_token(*db, words[2]).c_str());
        } else if (words[1] == "revoke") {
            if (!results::revoke_token(*db, words[2])) {
                std::fprintf(stderr, "results_server: no token named %s\n", words[2].c_str());
                return 1;
            }
        } else {
            // The string built for a revoked token is a temporary that lives until the printf call
            // ends, so its c_str() stays valid while it is printed.
            for (const auto &t : results::list_tokens(*db))
                std::printf("%s\tcreated %s\t%s\n", t["name"].get<std::string>().c_str(),
                            t["created"].get<std::string>().c_str(),
                            t["revoked"].is_null() ? "active" : ("revoked " + t["revoked"].get<std::string>()).c_str());
        }
        return 0;
    } catch (const results::Refusal &e) {
        std::fprintf(stderr, "results_server: %s\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "results_server: %s\n", e.what());
        return 1;
    }
}

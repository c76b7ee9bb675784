// Routes of the service. Submissions need a submitter token; pages and the JSON API are
// open to read.
#include "server.h"

#include "compare.h"
#include "json.h"
#include "pages.h"
#include "report_check.h"
#include "store.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace results {
namespace {

constexpr int64_t index_runs = 200;  // runs on the front page
const char too_large[] = "the report is larger than the limit of this server";

void send_json(httplib::Response &res, int status, const json &body) {
    res.status = status;
    // A parser's message may quote the bytes of a body that is not UTF-8.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void send_error(httplib::Response &res, int status, const std::string &message) {
    send_json(res, status, {{"error", message}});
}

void send_page(httplib::Response &res, const std::string &html) { res.set_content(html, "text/html; charset=utf-8"); }

bool is_api(const httplib::Request &req) { return req.path.rfind("/api/", 0) == 0; }

// An answer of 4xx, as JSON to the API and as a page to a reader.
void refuse(const httplib::Request &req, httplib::Response &res, int status, const std::string &what) {
    if (is_api(req))
        return send_error(res, status, what);
    res.status = status;
    send_page(res, message_page(status == 404 ? "Not found" : "Bad request", what));
}

void not_found(const httplib::Request &req, httplib::Response &res, const std::string &what) {
    refuse(req, res, 404, what);
}

// Text from a path or a query that a stored name could be: UTF-8 without NUL. (PostgreSQL
// refuses a parameter that is not UTF-8, so such text is answered before it reaches a query.)
bool name_text(const std::string &text) {
    return text.find('\0') == std::string::npos && suite::json::valid_utf8(text) == text;
}

// A run id from the path or the query; 0 when it is not a number in range.
int64_t run_id(const std::string &text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoll(text);
}

// The name of the submitter whose token the request bears; nothing, with the answer 401
// made, when it bears no token or one that is unknown or revoked.
std::optional<std::string> authenticate(Database &db, const httplib::Request &req, httplib::Response &res) {
    static const std::string bearer = "Bearer ";
    std::string authorization = req.get_header_value("Authorization");
    if (authorization.compare(0, bearer.size(), bearer) != 0 || authorization.size() == bearer.size()) {
        res.set_header("WWW-Authenticate", "Bearer");
        send_error(res, 401, "a submitter token is needed (Authorization: Bearer TOKEN)");
        return std::nullopt;
    }
    std::optional<std::string> submitter = token_submitter(db, authorization.substr(bearer.size()));
    if (!submitter) {
        res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        send_error(res, 401, "unknown or revoked token");
    }
    return submitter;
}

void submit(Database &db, const std::string &submitter, const std::string &body, httplib::Response &res) {
    suite::Report run;
    if (auto fault = check_report(body, run))
        return send_error(res, 400, *fault);
    int64_t id = store_run(db, run, body, submitter);
    std::string url = "/runs/" + std::to_string(id);
    res.set_header("Location", url);
    send_json(res, 201, {{"id", id}, {"url", url}});
}

// A stored report read back; it was checked when it came, so a failure here is the store's.
suite::Report read_report(const StoredRun &stored) {
    suite::Report report;
    std::string error;
    if (!suite::report_from_json(stored.report, &report, &error))
        throw std::runtime_error("stored run " + stored.run["id"].dump() + " does not read back: " + error);
    return report;
}

json side_json(const suite::CompareSide &side) {
    if (!side.present)
        return nullptr;
    json counts = nullptr;
    if (side.counts)
        counts = {{"executed", side.counts->executed}, {"passed", side.counts->passed},
                  {"failures", side.counts->failures}, {"todo", side.counts->todo}, {"skipped", side.counts->skipped}};
    return {{"verdict", suite::verdict_name(side.verdict)}, {"counts", counts}, {"exit_status", side.exit_status}};
}

json lines_json(const std::vector<suite::ReportLine> &lines) {
    json out = json::array();
    for (const suite::ReportLine &line : lines)
        out.push_back({{"file", line.file}, {"line", line.line}, {"kind", suite::line_kind_name(line.kind)},
                       {"message", line.message}});
    return out;
}

// The suite's comparison as data: its groups in order, each with its rows.
json comparison_json(const json &run_a, const json &run_b, const suite::Comparison &comparison) {
    json groups = json::array();
    for (int g = 0; g < suite::compare_group_count; ++g) {
        auto group = suite::CompareGroup(g);
        json rows = json::array();
        for (const suite::CompareRow &row : comparison.rows)
            if (row.group == group)
                rows.push_back({{"program", row.program}, {"test", row.test}, {"a", side_json(row.a)},
                                {"b", side_json(row.b)}, {"only_in_a", lines_json(row.only_in_a)},
                                {"only_in_b", lines_json(row.only_in_b)}});
        groups.push_back({{"group", suite::compare_group_key(group)}, {"title", suite::compare_group_title(group)},
                          {"tests", rows}});
    }
    return {{"a", run_a}, {"b", run_b}, {"groups", groups},
            {"b_fails_more", suite::comparison_exit_status(comparison) != 0}};
}

}  // namespace

int serve(Database &db, const Settings &settings) {
    std::unique_ptr<httplib::Server> https;
    if (!settings.tls_certificate.empty()) {
        auto secure = std::make_unique<httplib::SSLServer>(settings.tls_certificate.c_str(), settings.tls_key.c_str());
        if (!secure->is_valid()) {
            std::fprintf(stderr, "results_server: cannot use the certificate %s with the key %s\n",
                         settings.tls_certificate.c_str(), settings.tls_key.c_str());
            return 1;
        }
        https = std::move(secure);
    }
    std::unique_ptr<httplib::Server> plain = https ? nullptr : std::make_unique<httplib::Server>();
    httplib::Server &server = https ? *https : *plain;
    server.new_task_queue = [&settings] { return new httplib::ThreadPool(size_t(settings.threads)); };
    server.set_payload_max_length(settings.max_body);
    // Every answer: its type as sent, and pages that run no script and load only this server's
    // stylesheet, whatever text a report put into them.
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                {"Content-Security-Policy", "default-src 'none'; style-src 'self'; img-src 'self'; "
                                                            "form-action 'self'; base-uri 'none'; frame-ancestors 'none'"}});

    server.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &x) {
            std::fprintf(stderr, "results_server: %s %s: %s\n", req.method.c_str(), req.path.c_str(), x.what());
        } catch (...) {
            std::fprintf(stderr, "results_server: %s %s: unknown exception\n", req.method.c_str(), req.path.c_str());
        }
        send_error(res, 500, "internal error");
    });
    // Answers the library makes itself (a body past the limit, no route) get a body too.
    server.set_error_handler([](const httplib::Request &req, httplib::Response &res) {
        if (!res.body.empty())
            return;
        std::string message = res.status == 413   ? too_large
                              : res.status == 404 ? "no such page"
                                                  : "the request failed";
        if (is_api(req) || res.status == 413)
            send_error(res, res.status, message);
        else
            send_page(res, message_page(std::to_string(res.status), message));
    });

    server.Get("/style.css", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(stylesheet(), "text/css");
    });
    // The body is read here, up to the limit: the library's own limit does not hold for a
    // chunked body.
    server.Post("/api/runs", [&db, &settings](const httplib::Request &req, httplib::Response &res,
                                              const httplib::ContentReader &content) {
        // Only a known submitter's body is kept; another's is read past and dropped, so that
        // its answer 401 still reaches a client that sends the whole body first.
        std::optional<std::string> submitter = authenticate(db, req, res);
        std::string body;
        size_t received = 0;
        bool over = false;
        bool whole = content([&](const char *data, size_t size) {
            over = size > settings.max_body - received;
            received += over ? 0 : size;
            if (!over && submitter)
                body.append(data, size);
            return !over;
        });
        // A length past the limit is refused by the library before a byte is read.
        over = over || (!whole && std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) >
                                      settings.max_body);
        if (!whole && !over)
            return send_error(res, 400, "report: the body did not arrive whole");
        if (over) {
            // the rest of the body is not read: the connection cannot carry another request
            res.set_header("Connection", "close");
            res.headers.erase("WWW-Authenticate");
            return send_error(res, 413, too_large);
        }
        if (submitter)
            submit(db, *submitter, body, res);
    });

    server.Get("/api/runs", [&db](const httplib::Request &req, httplib::Response &res) {
        int64_t limit = req.has_param("limit") ? run_id(req.get_param_value("limit")) : index_runs;
        send_json(res, 200, latest_runs(db, limit ? limit : index_runs));
    });
    server.Get("/", [&db](const httplib::Request &, httplib::Response &res) {
        send_page(res, index_page(latest_runs(db, index_runs)));
    });

    server.Get(R"(/(api/)?runs/(\d+))", [&db](const httplib::Request &req, httplib::Response &res) {
        auto run = stored_run(db, run_id(req.matches[2]));
        if (!run)
            return not_found(req, res, "no run " + std::string(req.matches[2]));
        if (is_api(req)) {
            // The report goes out as it was stored: JSON that the suite's reader took.
            res.set_content("{\"run\":" + run->run.dump() + ",\"report\":" + run->report + "}", "application/json");
            return;
        }
        send_page(res, run_page(run->run, read_report(*run)));
    });

    server.Get(R"(/(api/)?matrix)", [&db](const httplib::Request &req, httplib::Response &res) {
        std::string program = req.get_param_value("program"), platform = req.get_param_value("platform");
        for (const auto &[name, value] : {std::pair("program", &program), std::pair("platform", &platform)})
            if (!name_text(*value))
                return refuse(req, res, 400, std::string(name) + ": not a name that a run can have");
        json data = matrix(db, program, platform);
        if (is_api(req))
            return send_json(res, 200, data);
        send_page(res, matrix_page(data, filter_choices(db)));
    });

    server.Get(R"(/(api/)?tests/.+)", [&db](const httplib::Request &req, httplib::Response &res) {
        // The two parts are split in the path as sent and only then decoded each, so that a
        // name keeps a '/' that its link sent as %2F.
        const std::string target = req.target.substr(0, req.target.find('?'));
        const size_t tests = target.find("/tests/");
        const size_t first = tests + 7, second = tests == std::string::npos ? tests : target.find('/', first);
        if (second == std::string::npos || second + 1 == target.size())
            return not_found(req, res, "no such test");
        const std::string program = httplib::detail::decode_url(target.substr(first, second - first), false);
        const std::string test = httplib::detail::decode_url(target.substr(second + 1), false);
        // a name no report can hold (a stored one is UTF-8 without NUL)
        if (program.empty() || !name_text(program) || !name_text(test))
            return not_found(req, res, "no such test");
        json data = test_history(db, program, test);
        if (is_api(req))
            return send_json(res, 200, data);
        send_page(res, test_page(data));
    });

    server.Get(R"(/(api/)?compare)", [&db](const httplib::Request &req, httplib::Response &res) {
        auto a = stored_run(db, run_id(req.get_param_value("a")));
        auto b = stored_run(db, run_id(req.get_param_value("b")));
        if (!a || !b)
            return not_found(req, res, "a comparison needs two stored runs: /compare?a=ID&b=ID");
        suite::Comparison comparison = suite::compare_reports(read_report(*a), read_report(*b));
        if (is_api(req))
            return send_json(res, 200, comparison_json(a->run, b->run, comparison));
        send_page(res, compare_page(a->run, b->run, comparison));
    });

    // SIGINT and SIGTERM end the server from a thread of their own.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    int port = settings.port;
    if (port == 0)
        port = server.bind_to_any_port(settings.address);
    else if (!server.bind_to_port(settings.address, port))
        port = -1;
    if (port < 0) {
        std::fprintf(stderr, "results_server: cannot listen on %s:%d\n", settings.address.c_str(), settings.port);
        return 1;
    }
    std::printf("results_server: %s database, listening on %s://%s:%d/\n", db.engine(), https ? "https" : "http",
                settings.address.c_str(), port);
    std::fflush(stdout);

    std::thread stopper([&server, stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        server.stop();
    });
    bool listened = server.listen_after_bind();
    if (!listened) {
        // Ends the waiting thread when the server stopped for another reason.
        pthread_kill(stopper.native_handle(), SIGTERM);
    }
    stopper.join();
    return listened ? 0 : 1;
}

}  // namespace results

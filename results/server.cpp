// Routes of the service. Submissions need a submitter token; pages and the JSON API are
// open to read.
#include "server.h"

#include "pages.h"
#include "report_check.h"
#include "store.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <thread>

namespace results {
namespace {

constexpr int64_t index_runs = 200;  // runs on the front page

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

void not_found(const httplib::Request &req, httplib::Response &res, const std::string &what) {
    if (is_api(req))
        return send_error(res, 404, what);
    res.status = 404;
    send_page(res, message_page("Not found", what));
}

// A run id from the path or the query; 0 when it is not a number in range.
int64_t run_id(const std::string &text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoll(text);
}

void submit(Database &db, const httplib::Request &req, httplib::Response &res) {
    static const std::string bearer = "Bearer ";
    std::string authorization = req.get_header_value("Authorization");
    if (authorization.compare(0, bearer.size(), bearer) != 0 || authorization.size() == bearer.size()) {
        res.set_header("WWW-Authenticate", "Bearer");
        return send_error(res, 401, "a submitter token is needed (Authorization: Bearer TOKEN)");
    }
    std::optional<std::string> submitter = token_submitter(db, authorization.substr(bearer.size()));
    if (!submitter) {
        res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        return send_error(res, 401, "unknown or revoked token");
    }
    json report;
    try {
        report = json::parse(req.body);
    } catch (const json::parse_error &e) {
        return send_error(res, 400, std::string("report: does not parse: ") + e.what());
    }
    RunRow run;
    if (auto fault = check_report(report, run))
        return send_error(res, 400, *fault);
    int64_t id = store_run(db, run, req.body, *submitter);
    std::string url = "/runs/" + std::to_string(id);
    res.set_header("Location", url);
    send_json(res, 201, {{"id", id}, {"url", url}});
}

json run_or_null(Database &db, int64_t id) {
    auto run = run_with_report(db, id);
    return run ? json((*run)["run"]) : json();
}

}  // namespace

int serve(Database &db, const Settings &settings) {
    httplib::Server server;
    server.new_task_queue = [&settings] { return new httplib::ThreadPool(size_t(settings.threads)); };
    server.set_payload_max_length(settings.max_body);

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
        std::string message = res.status == 413   ? "the report is larger than the limit of this server"
                              : res.status == 404 ? "no such page"
                                                  : "the request failed";
        if (is_api(req) || res.status == 413)
            send_error(res, res.status, message);
        else
            send_page(res, message_page(std::to_string(res.status), message));
    });

    server.Get("/style.css", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(stylesheet, "text/css");
    });
    server.Post("/api/runs", [&db](const httplib::Request &req, httplib::Response &res) { submit(db, req, res); });

    server.Get("/api/runs", [&db](const httplib::Request &req, httplib::Response &res) {
        int64_t limit = req.has_param("limit") ? run_id(req.get_param_value("limit")) : index_runs;
        send_json(res, 200, latest_runs(db, limit ? limit : index_runs));
    });
    server.Get("/", [&db](const httplib::Request &, httplib::Response &res) {
        send_page(res, index_page(latest_runs(db, index_runs)));
    });

    server.Get(R"(/(api/)?runs/(\d+))", [&db](const httplib::Request &req, httplib::Response &res) {
        auto run = run_with_report(db, run_id(req.matches[2]));
        if (!run)
            return not_found(req, res, "no run " + std::string(req.matches[2]));
        if (is_api(req))
            return send_json(res, 200, *run);
        send_page(res, run_page(*run));
    });

    server.Get(R"(/(api/)?matrix)", [&db](const httplib::Request &req, httplib::Response &res) {
        json data = matrix(db, req.get_param_value("program"), req.get_param_value("platform"));
        if (is_api(req))
            return send_json(res, 200, data);
        send_page(res, matrix_page(data, filter_choices(db)));
    });

    server.Get(R"(/(api/)?tests/([^/]+)/(.+))", [&db](const httplib::Request &req, httplib::Response &res) {
        json data = test_history(db, req.matches[2], req.matches[3]);
        if (is_api(req))
            return send_json(res, 200, data);
        send_page(res, test_page(data));
    });

    server.Get(R"(/(api/)?compare)", [&db](const httplib::Request &req, httplib::Response &res) {
        int64_t a = run_id(req.get_param_value("a")), b = run_id(req.get_param_value("b"));
        json run_a = run_or_null(db, a), run_b = run_or_null(db, b);
        if (run_a.is_null() || run_b.is_null())
            return not_found(req, res, "compare needs two runs: ?a=ID&b=ID");
        (void)res;
        not_found(req, res, "not yet");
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
    std::printf("results_server: %s database, listening on http://%s:%d/\n", db.engine(), settings.address.c_str(),
                port);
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

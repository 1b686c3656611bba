/*
 * Runs the transport gate for the tests and prepares what they compare against. download turns a
 * Call into one URL_Download_v2 call and packs the result into an Outcome. StandardRoutes installs
 * the shared routes and a request counter on a test server. GateTest opens a traced network before
 * each test and scans its log for both passwords afterwards. Tests build a Call, pass it to
 * download and compare the Outcome; the counter lets them show that a refused call never reached
 * the server.
 */
#include "gate_fixture.h"

namespace nettest {

Outcome download(const Call& c) {
    // The output pointer and size start as non-null, non-zero values, so a gate that left them
    // untouched would show up as dataNull false or as a failed size check below.
    unsigned char* data = reinterpret_cast<unsigned char*>(1);  // must be reset by the gate
    unsigned int size = 12345;
    // An unset body goes as a null pointer with size zero; a set one, even an empty string, goes
    // with its bytes and length.
    const unsigned char* body = c.body ? reinterpret_cast<const unsigned char*>(c.body->data()) : nullptr;
    const unsigned int bodySize = c.body ? static_cast<unsigned int>(c.body->size()) : 0;
    // nullUrl exists because an empty std::string cannot express a null URL. The four arguments
    // passed as nullptr in the middle are never varied by these tests.
    const int rc = URL_Download_v2(c.nullUrl ? nullptr : c.url.c_str(), &data, &size, c.user, c.password, c.proxyHost,
                                   c.proxyPort, c.proxyUser, c.proxyPassword, nullptr, nullptr, nullptr, nullptr,
                                   c.header, body, bodySize, c.tunnel, c.ask, c.caFile);
    Outcome out{rc, data == nullptr, ""};
    // A null data pointer must come with size zero. Otherwise the bytes are copied before the
    // buffer is freed, so the Outcome owns its own copy.
    if (data != nullptr)
        out.data.assign(reinterpret_cast<char*>(data), size);
    else
        EXPECT_EQ(size, 0u);
    BASE_free(data);
    return out;
}

StandardRoutes::StandardRoutes(testkit::HttpServer& server) {
    httplib::Server& s = server.routes();
    // This runs before any route is matched and returns Unhandled, so it only counts and routing
    // goes on. Requests to unknown paths are counted too.
    s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        ++requests;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/hello",
          [](const httplib::Request&, httplib::Response& res) { res.set_content("hello world", "text/plain"); });
    // A 200 with no body, which the gate reports as result 1 with null data, not as success.
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    s.Get("/redirect-once", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    // Two hops, so this fails where the gate follows only one redirect.
    s.Get("/redirect-twice",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/redirect-once"); });
    // Only the exact Basic header for the fixture's server user and password passes. Anything else
    // gets a 401 with a Basic challenge.
    s.Get("/basic", [](const httplib::Request& req, httplib::Response& res) {
        // "alice:s3cret-server-pw"
        if (req.get_header_value("Authorization") == "Basic YWxpY2U6czNjcmV0LXNlcnZlci1wdw==") {
            res.set_content("welcome", "text/plain");
            return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
    });
    s.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
        std::string text;
        for (const auto& h : req.headers) text += h.first + ": " + h.second + "\n";
        res.set_content(text, "text/plain");
    });
    // The capture is the byte count: /big/1001 returns 1001 'x' bytes.
    s.Get(R"(/big/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
    });
    // Echoes the Content-Type and the raw body so tests can check that both arrived unchanged,
    // binary bytes included.
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("header=" + req.get_header_value("Content-Type") + ";body=" + req.body, "text/plain");
    });
    s.Post("/redirect-307", [](const httplib::Request& req, httplib::Response& res) {
        // A 307 keeps the method and body, so a POST stays a POST on the next hop. The target
        // comes from the to query parameter.
        res.set_redirect(req.get_param_value("to"), 307);
    });
}

// Each test gets a fresh traced network writing trace.log in its own temporary directory.
void GateTest::SetUp() { network_.emplace(dir_.file("trace.log")); }

void GateTest::TearDown() {
    // This must happen before log() so the file read below is finished.
    network_.reset();  // closes the trace
    const std::string text = log();
    // Both passwords are looked for after every test, whether or not that test used them.
    for (const char* secret : {kServerPassword, kProxyPassword})
        EXPECT_EQ(text.find(secret), std::string::npos) << "a password reached the log";
}

std::string GateTest::log() const { return testkit::readFile(dir_.file("trace.log")); }

}  // namespace nettest

#pragma once
// Stand-ins for the online services on 127.0.0.1: the server list ("/serverlist.json"), the
// newest client version ("/gm/version/") and the news feed ("/gm/news/"). The first practice
// server to start serves them on the services port; every practice server, that one included,
// announces itself there once a second, and an announcement older than a few seconds drops out
// of the list.
#include "glintmoor_version.h"
#include <cstdint>
#include <memory>
#include <string>

struct PracticeServer;

constexpr uint16_t PRACTICE_SERVICES_PORT = 32880;

struct PracticeServicesConfig {
    uint16_t port = PRACTICE_SERVICES_PORT; // 0: no services and no announcement
    std::string newest_version = "v" GLINTMOOR_VERSION; // the client's own
    std::string news_dir;  // news/*.png of the art generator; empty or missing: captions only
    std::string country = "GB";
};

// Takes the services' options (--services-port, --newest-version, --news-dir); false for others.
// `ok` is false when the value is bad.
bool practice_services_option(const std::string& arg, const char* value, PracticeServicesConfig& config, bool& ok);
// Usage lines of those options.
const char* practice_services_usage();

struct PracticeServices;
struct PracticeServicesDeleter {
    void operator()(PracticeServices* services) const;
};
using PracticeServicesHandle = std::unique_ptr<PracticeServices, PracticeServicesDeleter>;

// Serves the documents when the port is free and announces `server` either way.
PracticeServicesHandle practice_services_start(const PracticeServicesConfig& config, const PracticeServer& server,
                                               const std::string& name);
// Whether this process serves the documents (the port was free).
bool practice_services_serving(const PracticeServices& services);

// The documents themselves (tests read them without HTTP).
std::string practice_news_document(const std::string& news_dir, uint16_t port);

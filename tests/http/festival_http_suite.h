#pragma once
// Test support: a suite whose tests share one server process with its HTTP front end, in a
// runtime folder with Debian's Festival and the demo voices, and the phones of its timings.

#include "http_client.h"
#include "support/runtime_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace tts::test {

struct TimedPhone {
    std::string name;
    double start_ms;
    double end_ms;
};

class FestivalHttpSuite : public RealFestivalSuite {
protected:
    static void SetUpTestSuite()
    {
        RealFestivalSuite::SetUpTestSuite();
        server = std::make_unique<HttpServerProcess>(runtime->path());
    }
    static void TearDownTestSuite()
    {
        server.reset();
        RealFestivalSuite::TearDownTestSuite();
    }

    // The timings answer to `body`, which must be answered.
    static nlohmann::json timings_of(const nlohmann::json& body)
    {
        HttpClient client = server->client();
        const HttpAnswer answer = client.post("/api/timings", body.dump());
        EXPECT_EQ(answer.result(), boost::beast::http::status::ok) << answer.body();
        return nlohmann::json::parse(answer.body());
    }

    static std::vector<TimedPhone> phones(const nlohmann::json& timings)
    {
        std::vector<TimedPhone> result;
        for (const nlohmann::json& phone : timings["phones"])
            result.push_back({phone["phone"], phone["start_ms"], phone["end_ms"]});
        return result;
    }

    static inline std::unique_ptr<HttpServerProcess> server;
};

} // namespace tts::test

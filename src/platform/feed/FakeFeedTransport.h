#pragma once

#include "platform/feed/FeedTransport.h"

#include <vector>

namespace platform {

// Holds each request until the test answers it.
class FakeFeedTransport final : public FeedTransport {
public:
    struct Request {
        QUrl url;
        qint64 maxBytes = 0;
        Completion done;
    };

    void get(const QUrl& url, qint64 maxBytes, Completion done) override {
        requests.push_back({url, maxBytes, std::move(done)});
    }

    // Answers the oldest request still open; false when none is.
    bool answer(FeedReply reply) {
        for (Request& r : requests) {
            if (!r.done) continue;
            auto done = std::exchange(r.done, nullptr);
            done(std::move(reply));
            return true;
        }
        return false;
    }
    bool answer(const QByteArray& data) { return answer(FeedReply{data, false}); }

    std::vector<Request> requests;
};

} // namespace platform

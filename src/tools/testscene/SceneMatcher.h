#pragma once
// The matcher's answer for a colour, asked of a running server as the app asks it (the capture's
// search arguments): the colour ids in its order. Answers are kept per colour.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/core/EventLoop.h"
#include "platform/net/RemotingConnection.h"

namespace veluna {

class SceneMatcher {
public:
    // `base`: the server's address (http://host:port); `area`: the makeup area searched.
    SceneMatcher(const std::string& base, std::string area);
    std::vector<int64_t> match(uint32_t colour);

private:
    EventLoop _loop;
    RemotingConnection _connection;
    std::string _area;
    std::map<uint32_t, std::vector<int64_t>> _cache;
};

} // namespace veluna

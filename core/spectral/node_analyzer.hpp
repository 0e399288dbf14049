// The node analyser: static operations on sampled curves y(t).
#pragma once

namespace zuv {

class NodeAnalyzer {
public:
    NodeAnalyzer() = delete;
};

}  // namespace zuv

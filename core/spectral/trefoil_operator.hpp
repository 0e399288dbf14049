// The spectral toolkit's Python class holds no state; its operations are the
// free functions of zuv::spectral.
#pragma once

namespace zuv {

class TrefoilOperator {
public:
    TrefoilOperator() = delete;
};

}  // namespace zuv

#pragma once

namespace kelmor::low {

struct Thing {
    int value = 0;
};

}  // namespace kelmor::low

#pragma once
// Keeps the network thread from waking a task whose execution context is being destroyed.
//
// When a context is destroyed while a task waits on its wake-up channel, asio's channel service
// abandons the waiting receive without telling the channel, and only later, while the task's frame
// is destroyed, does the task's side clear the transfer's pointer to the channel. A send from the
// network thread in between would complete a receive that is gone. This service is created in the
// same context after the channel service, so the context shuts it down first: it detaches every
// channel of the context from its transfer before any receive is abandoned.
#include <asio/execution_context.hpp>
#include <mutex>
#include <unordered_set>

#include "network/curl_loop.hpp"

namespace kelmor::network::detail {

class WakeupDetacher : public asio::execution_context::service {
  public:
    using key_type = WakeupDetacher;
    static inline asio::execution_context::id id;

    explicit WakeupDetacher(asio::execution_context& context)
        : asio::execution_context::service(context) {}

    // Call after setting `transfer.wakeup`, without holding the transfer's mutex.
    void attach(Transfer& transfer) {
        std::lock_guard lock(mutex_);
        if (shut_down_) {
            std::lock_guard transfer_lock(transfer.mutex);
            transfer.wakeup = nullptr;
            return;
        }
        transfers_.insert(&transfer);
    }

    // Call before the transfer's channel is destroyed, without holding the transfer's mutex.
    void detach(Transfer& transfer) {
        std::lock_guard lock(mutex_);
        transfers_.erase(&transfer);
    }

  private:
    void shutdown() override {
        std::lock_guard lock(mutex_);
        shut_down_ = true;
        for (Transfer* transfer : transfers_) {
            std::lock_guard transfer_lock(transfer->mutex);
            transfer->wakeup = nullptr;
        }
        transfers_.clear();
    }

    std::mutex mutex_;
    bool shut_down_ = false;
    std::unordered_set<Transfer*> transfers_;
};

}  // namespace kelmor::network::detail

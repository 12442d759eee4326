// An unbounded first-in first-out channel between threads: any number of senders, one
// receiver. Workers report to the window through one of these, and a block-reading source
// queues its requests through another. Messages from one sender arrive in the order sent.
//
// A send after the receiver is gone is dropped without complaint (during shutdown workers may
// still be finishing). The receiver may drain without blocking, or block until a message
// arrives or every sender is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class MessageReceiver;

template <class T>
class MessageSender {
public:
    MessageSender() = default;  // a sender connected to nothing: every send is dropped
    MessageSender(const MessageSender& other) : state_(other.state_) { attach(); }
    MessageSender(MessageSender&& other) noexcept : state_(std::move(other.state_)) {}
    MessageSender& operator=(MessageSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~MessageSender() { detach(); }

    // Queues `message` for the receiver. Returns false, dropping the message, when the
    // receiver is gone or this sender is connected to nothing.
    bool send(T message) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(message));
        }
        state_->arrived.notify_one();
        return true;
    }

    // Whether a receiver still takes messages (it may go away right after the answer).
    bool connected() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

private:
    friend class MessageReceiver<T>;
    template <class U>
    friend std::pair<MessageSender<U>, MessageReceiver<U>> make_channel();

    explicit MessageSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }

    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->arrived.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class MessageReceiver {
public:
    MessageReceiver() = default;  // a receiver of nothing: never yields a message
    MessageReceiver(const MessageReceiver&) = delete;
    MessageReceiver& operator=(const MessageReceiver&) = delete;
    MessageReceiver(MessageReceiver&& other) noexcept : state_(std::move(other.state_)) {}
    MessageReceiver& operator=(MessageReceiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~MessageReceiver() { close(); }

    // The oldest waiting message, or none when the queue is empty; never blocks.
    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        return pop_locked();
    }

    // Every message waiting now, oldest first; never blocks. Messages sent while the caller
    // works through the result wait for the next drain.
    std::vector<T> drain() {
        std::vector<T> out;
        if (!state_) return out;
        std::lock_guard lock(state_->mutex);
        out.reserve(state_->queue.size());
        while (!state_->queue.empty()) {
            out.push_back(std::move(state_->queue.front()));
            state_->queue.pop_front();
        }
        return out;
    }

    // Blocks until a message arrives; none once the queue is empty and every sender is gone.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->arrived.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // As recv, but gives up after `timeout` and then answers none.
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->arrived.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // Whether any sender is still alive (one may appear only by copying a live sender).
    bool has_senders() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->senders > 0;
    }

    // A new sending end of this channel.
    MessageSender<T> sender() const { return MessageSender<T>(state_); }

private:
    template <class U>
    friend std::pair<MessageSender<U>, MessageReceiver<U>> make_channel();

    explicit MessageReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::optional<T> pop_locked() {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> out(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return out;
    }

    // Later sends are dropped, and what is still queued is released now rather than when the
    // last sender goes away.
    void close() {
        if (!state_) return;
        std::deque<T> left;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            left.swap(state_->queue);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A connected pair: the sending end (copy it for every worker) and the one receiving end.
template <class T>
std::pair<MessageSender<T>, MessageReceiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {MessageSender<T>(state), MessageReceiver<T>(state)};
}

}  // namespace quorvel

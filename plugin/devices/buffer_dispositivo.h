#pragma once
// What the devices send, handed from their handlers on the GUI thread to the acquisition thread.
#include <QString>
#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace kv {

// One packet of a device with the moment it arrived (a monotonic clock, in milliseconds).
struct TPacoteLido {
    QString texto;
    qint64 chegadaMs = 0;
    quint64 seq = 0;  // the packet's number in its queue, from 1
};

// The packets of a device in the order they arrived: written by its handler on the GUI thread, taken by
// the acquisition thread. The barcode reader's: a box read while the worker still handles the previous one
// waits here for the next pass; nothing that arrived after the box in hand is ever thrown away. The
// scale's: what it sent while the worker was busy stays with its arrival time, so that a box read
// meanwhile is weighed by what the scale sent during its own weighing window. The queue is bounded so that
// a worker that is stuck cannot make it grow without end: past the bound the oldest packet goes, and the
// worker is told how many went (descartadosPorExcesso).
class TFilaPacotes {
public:
    static constexpr size_t kMaximo = 1024;

    explicit TFilaPacotes(size_t maximo = kMaximo) : maximo_(maximo) {}

    static qint64 agoraMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // A packet arrived now; an empty one carries no box and is not kept.
    void chegou(const QString& texto) { chegou(texto, agoraMs()); }
    void chegou(const QString& texto, qint64 chegadaMs) {
        if (texto.isEmpty()) return;
        std::lock_guard<std::mutex> g(m_);
        fila_.push_back({texto, chegadaMs, ++ultimoSeq_});
        if (fila_.size() > maximo_) {
            fila_.pop_front();
            ++excesso_;
        }
    }
    bool vazia() const {
        std::lock_guard<std::mutex> g(m_);
        return fila_.empty();
    }
    size_t tamanho() const {
        std::lock_guard<std::mutex> g(m_);
        return fila_.size();
    }
    // The oldest packet, taken out of the queue; none when the queue is empty.
    std::optional<TPacoteLido> tirar() {
        std::lock_guard<std::mutex> g(m_);
        if (fila_.empty()) return std::nullopt;
        TPacoteLido p = std::move(fila_.front());
        fila_.pop_front();
        return p;
    }
    // The packets that arrived up to `instanteMs` (inclusive) after the one `cursor` names (0: from the
    // first), in their order, left in the queue (the windows of two boxes can overlap); `cursor` then names
    // the last one read.
    std::vector<TPacoteLido> lerAte(qint64 instanteMs, quint64& cursor) const {
        std::lock_guard<std::mutex> g(m_);
        std::vector<TPacoteLido> r;
        // The queue is in the order of the packets' numbers: the first one not read yet is found at once
        // (each poll of a weighing calls this).
        auto it = std::upper_bound(fila_.begin(), fila_.end(), cursor,
                                   [](quint64 c, const TPacoteLido& p) { return c < p.seq; });
        for (; it != fila_.end() && it->chegadaMs <= instanteMs; ++it) {
            r.push_back(*it);
            cursor = it->seq;
        }
        return r;
    }
    // When the oldest packet still waiting arrived; none when the queue is empty.
    std::optional<qint64> primeiraChegada() const {
        std::lock_guard<std::mutex> g(m_);
        if (fila_.empty()) return std::nullopt;
        return fila_.front().chegadaMs;
    }
    // Drops the packets that arrived before `instanteMs` (the leftovers of a box already read); returns
    // how many went.
    int descartarAnteriores(qint64 instanteMs) {
        std::lock_guard<std::mutex> g(m_);
        int n = 0;
        for (auto it = fila_.begin(); it != fila_.end();) {
            if (it->chegadaMs < instanteMs) {
                it = fila_.erase(it);
                ++n;
            } else {
                ++it;
            }
        }
        return n;
    }
    // How many packets the bound has pushed out since the last call.
    int descartadosPorExcesso() {
        std::lock_guard<std::mutex> g(m_);
        const int n = excesso_;
        excesso_ = 0;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_);
        fila_.clear();
    }

private:
    const size_t maximo_;
    mutable std::mutex m_;  // guards fila_, excesso_ and ultimoSeq_
    std::deque<TPacoteLido> fila_;
    quint64 ultimoSeq_ = 0;
    int excesso_ = 0;
};

}  // namespace kv

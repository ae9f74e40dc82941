// A Pro-MPEG sender for the tests: RTP media packets of seven TS packets each, with column
// FEC (block-aligned, L columns of D packets) and optionally row FEC, XORed as the sender
// does, and the order in which the three streams would arrive. Each column's FEC packet
// follows the column's last member (or, as ffmpeg's sender sends them, spread over the next
// matrix: column j's after the next matrix's packet j x D), each row's FEC packet the row's
// last member.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace zvmaf_prompeg_test {

constexpr int kPortMedia = 0;
constexpr int kPortColumn = 1;
constexpr int kPortRow = 2;
constexpr uint32_t kSsrc = 0x5e1f0a77;

struct Datagram {
  int port;
  std::vector<uint8_t> bytes;
};

inline uint16_t SnOf(const std::vector<uint8_t>& packet) {
  return static_cast<uint16_t>((packet[2] << 8) | packet[3]);
}

class FecStream {
 public:
  struct Options {
    uint16_t colSn = 40000;
    uint16_t rowSn = 50000;
    // Media indices whose payload is one TS packet instead of seven.
    std::set<int> shortPackets;
    bool columnFecInNextMatrix = false;
  };

  FecStream(int columns, int rows, bool rowFec, uint16_t firstSn, int matrices) : FecStream(columns, rows, rowFec, firstSn, matrices, Options()) {}
  FecStream(int columns, int rows, bool rowFec, uint16_t firstSn, int matrices, const Options& options) {
    const int m = columns * rows;
    uint16_t colSn = options.colSn;
    uint16_t rowSn = options.rowSn;
    const auto column = [&](int base, int c) {
      std::vector<int> members;
      for (int r = 0; r < rows; ++r) members.push_back(base + c + r * columns);
      return Datagram{kPortColumn, MakeFec(members, colSn++, false, columns, rows)};
    };
    for (int k = 0; k < matrices; ++k) {
      const int base = k * m;
      for (int i = 0; i < m; ++i) {
        const int payloadSize = options.shortPackets.count(base + i) != 0 ? 188 : 1316;
        media_.push_back(MakeMedia(static_cast<uint16_t>(firstSn + base + i), payloadSize));
      }
      for (int i = 0; i < m; ++i) {
        const int index = base + i;
        order_.push_back({kPortMedia, media_[index]});
        if (rowFec && i % columns == columns - 1) {
          std::vector<int> members;
          for (int c = 0; c < columns; ++c) members.push_back(index - columns + 1 + c);
          order_.push_back({kPortRow, MakeFec(members, rowSn++, true, 1, columns)});
        }
        if (options.columnFecInNextMatrix) {
          if (k > 0 && i % (m / columns) == 0 && i / (m / columns) < columns) {
            order_.push_back(column(base - m, i / (m / columns)));
          }
        } else if (i >= m - columns) {
          order_.push_back(column(base, i - (m - columns)));
        }
      }
    }
    if (options.columnFecInNextMatrix && matrices > 0) {
      for (int c = 0; c < columns; ++c) order_.push_back(column((matrices - 1) * m, c));
    }
  }

  const std::vector<std::vector<uint8_t>>& Media() const { return media_; }
  const std::vector<Datagram>& Order() const { return order_; }
  void Append(const FecStream& later) {
    media_.insert(media_.end(), later.media_.begin(), later.media_.end());
    order_.insert(order_.end(), later.order_.begin(), later.order_.end());
  }

  // The arrival order without the media packets of the given indices (into Media()).
  std::vector<Datagram> OrderWithout(const std::set<int>& dropped) const {
    std::vector<Datagram> out;
    int index = 0;
    for (const Datagram& d : order_) {
      if (d.port == kPortMedia && dropped.count(index++) != 0) continue;
      out.push_back(d);
    }
    return out;
  }

  static std::vector<uint8_t> MakeMedia(uint16_t sn, int payloadSize) {
    std::vector<uint8_t> p(12 + payloadSize);
    p[0] = 0x80;
    p[1] = 33;
    p[2] = static_cast<uint8_t>(sn >> 8);
    p[3] = static_cast<uint8_t>(sn);
    const uint32_t ts = 90u * sn * 7u;
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(kSsrc >> (24 - 8 * i));
    for (int i = 0; i < payloadSize; ++i) {
      p[12 + i] = (i % 188 == 0) ? 0x47 : static_cast<uint8_t>(sn * 31 + i * 7);
    }
    return p;
  }

 private:
  std::vector<uint8_t> MakeFec(const std::vector<int>& members, uint16_t fecSn, bool row, int offset, int na) {
    size_t longest = 0;
    for (int index : members) longest = std::max(longest, media_[index].size() - 12);
    std::vector<uint8_t> f(28 + longest, 0);
    uint8_t byte1 = 0;
    uint16_t lengthRecovery = 0;
    for (int index : members) {
      const std::vector<uint8_t>& p = media_[index];
      byte1 ^= p[1];
      lengthRecovery ^= static_cast<uint16_t>(p.size() - 12);
      for (int i = 0; i < 4; ++i) f[20 + i] ^= p[4 + i];
      for (size_t i = 12; i < p.size(); ++i) f[28 + i - 12] ^= p[i];
    }
    const uint16_t snBase = SnOf(media_[members.front()]);
    f[0] = 0x80;
    f[1] = static_cast<uint8_t>((byte1 & 0x80) | 96);
    f[2] = static_cast<uint8_t>(fecSn >> 8);
    f[3] = static_cast<uint8_t>(fecSn);
    f[12] = static_cast<uint8_t>(snBase >> 8);
    f[13] = static_cast<uint8_t>(snBase);
    f[14] = static_cast<uint8_t>(lengthRecovery >> 8);
    f[15] = static_cast<uint8_t>(lengthRecovery);
    f[16] = static_cast<uint8_t>(0x80 | (byte1 & 0x7F));
    f[24] = row ? 0x40 : 0x00;
    f[25] = static_cast<uint8_t>(offset);
    f[26] = static_cast<uint8_t>(na);
    return f;
  }

  std::vector<std::vector<uint8_t>> media_;
  std::vector<Datagram> order_;
};

// `order` with some datagrams of each stream moved one to `maxPlaces` places later among the
// datagrams of their own stream, as a path that reorders now and then delivers them: each
// with probability `rate`, drawn from a generator seeded with `seed`. Nothing is lost.
inline std::vector<Datagram> MovedLater(const std::vector<Datagram>& order, double rate, int maxPlaces,
                                        uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> draw(0, 1);
  std::uniform_int_distribution<int> places(1, maxPlaces);
  struct Held {
    int port;
    int remaining;
    Datagram datagram;
  };
  std::vector<Held> held;
  std::vector<Datagram> out;
  for (const Datagram& d : order) {
    if (draw(random) < rate) {
      held.push_back({d.port, places(random), d});
      continue;
    }
    out.push_back(d);
    for (auto h = held.begin(); h != held.end();) {
      if (h->port == d.port && --h->remaining == 0) {
        out.push_back(h->datagram);
        h = held.erase(h);
      } else {
        ++h;
      }
    }
  }
  for (const Held& h : held) out.push_back(h.datagram);
  return out;
}

}  // namespace zvmaf_prompeg_test

// Encryption of SRT payloads: our per-packet AES-128-CTR (a fresh IV from each packet's
// sequence number, through the output scratch area) beside a plain EVP AES-128-CTR loop over
// the same 1316-byte buffers, and the goodput of a connection on loopback without encryption
// and with AES-128 and AES-256. Compare the bytes_per_second of the first two: ours should
// reach at least half of the plain loop's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "srtcore/kovicrypt.h"
#include "srtcore/socket_options.h"
#include "srtcore/srt.h"

namespace {

constexpr size_t kBenchPayload = 1316;
constexpr int kBenchBuffers = 64;

std::vector<std::vector<uint8_t>> BenchBuffers() {
  std::vector<std::vector<uint8_t>> buffers(kBenchBuffers, std::vector<uint8_t>(kBenchPayload + 16));
  for (int i = 0; i < kBenchBuffers; ++i) std::memset(buffers[i].data(), i, kBenchPayload);
  return buffers;
}

void BM_KoviCryptCtrPerPacket(benchmark::State& state) {
  srt::KoviCryptConfig config;
  config.flags = srt::KOVICRYPT_CFG_FLAG_SENDER | srt::KOVICRYPT_CFG_FLAG_CRYPTO;
  config.secret.type = srt::KOVICRYPT_SECTYPE_PASSPHRASE;
  config.secret.length = 12;
  std::memcpy(config.secret.bytes, "passphrase12", 12);
  config.provider = srt::KoviCrypt_OpenSslProvider();
  config.keyLength = 16;
  config.maxDataLength = 1500;
  srt::KoviCryptHandle context = nullptr;
  if (srt::KoviCrypt_NewContext(config, &context) != 0) {
    state.SkipWithError("no context");
    return;
  }
  std::vector<std::vector<uint8_t>> buffers = BenchBuffers();
  uint32_t header[4] = {0, 0xE0000000u | (1u << 27), 0, 0x1234};
  uint32_t sequence = 0;
  for (auto _ : state) {
    std::vector<uint8_t>& buffer = buffers[sequence % kBenchBuffers];
    header[0] = sequence++ & 0x7FFFFFFF;
    benchmark::DoNotOptimize(srt::KoviCrypt_Tx_Encrypt(context, header, buffer.data(), kBenchPayload));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBenchPayload);
  srt::KoviCrypt_FreeContext(context);
}
BENCHMARK(BM_KoviCryptCtrPerPacket);

void BM_PlainEvpAes128Ctr(benchmark::State& state) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const uint8_t iv[16] = {};
  EVP_EncryptInit_ex(context, EVP_aes_128_ctr(), nullptr, key, iv);
  std::vector<std::vector<uint8_t>> buffers = BenchBuffers();
  uint32_t index = 0;
  int written = 0;
  for (auto _ : state) {
    std::vector<uint8_t>& buffer = buffers[index++ % kBenchBuffers];
    EVP_EncryptUpdate(context, buffer.data(), &written, buffer.data(), static_cast<int>(kBenchPayload));
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBenchPayload);
  EVP_CIPHER_CTX_free(context);
}
BENCHMARK(BM_PlainEvpAes128Ctr);

// Goodput of one caller sending 1316-byte live messages as fast as the live controller's pacing
// (its default maximum bandwidth) lets it to a listener on loopback, for the benchmark's time;
// argument: key length (0 no encryption).
void BM_SrtGoodput(benchmark::State& state) {
  const int keyLength = static_cast<int>(state.range(0));
  srt_library_start();
  const SRTSOCKET listener = srt_socket();
  const SRTSOCKET caller = srt_socket();
  for (SRTSOCKET s : {listener, caller}) {
    if (keyLength > 0) {
      srt_set_option(s, srt::SRTO_PASSPHRASE, "passphrase12", 12);
      srt_set_option(s, srt::SRTO_PBKEYLEN, &keyLength, sizeof(keyLength));
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  srt_bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  int length = sizeof(address);
  srt_local_address(listener, reinterpret_cast<sockaddr*>(&address), &length);
  srt_listen(listener, 1);
  if (srt_connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    state.SkipWithError(srt_last_error_message());
    srt_library_stop();
    return;
  }
  const SRTSOCKET accepted = srt_accept(listener, nullptr, nullptr);
  std::atomic<bool> done{false};
  std::atomic<int64_t> received{0};
  std::thread reader([&] {
    std::vector<char> buffer(1500);
    while (!done) {
      const int got = srt_recvmsg(accepted, buffer.data(), static_cast<int>(buffer.size()));
      if (got <= 0) break;
      received += got;
    }
  });
  std::vector<char> message(kBenchPayload, 'g');
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (srt_sendmsg(caller, message.data(), static_cast<int>(message.size()), -1, 1, 0) < 0) {
      state.SkipWithError(srt_last_error_message());
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // What arrived while the sender ran, plus a short drain.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  state.counters["goodput_MBps"] = static_cast<double>(received.load()) / seconds / 1e6;
  done = true;
  srt_close_socket(caller);
  srt_close_socket(accepted);
  reader.join();
  srt_close_socket(listener);
  srt_library_stop();
}
BENCHMARK(BM_SrtGoodput)->Arg(0)->Arg(16)->Arg(32)->MinTime(2.0)->UseRealTime();

}  // namespace

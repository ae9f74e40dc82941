// Encryption of SRT payloads: our per-packet AES-128-CTR (a fresh IV from each packet's
// sequence number, through the output scratch area) beside a plain EVP AES-128-CTR loop over
// the same 1316-byte buffers. Compare their bytes_per_second: ours should reach at least half
// of the plain loop's. The goodput of encrypted connections is in zvmaf_srt_live_bench.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "srtcore/kovicrypt.h"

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

}  // namespace

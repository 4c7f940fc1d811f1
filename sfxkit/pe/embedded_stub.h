// The stub that the builder carries inside itself, embedded at build time.
#ifndef SFX_SFXKIT_PE_EMBEDDED_STUB_H_
#define SFX_SFXKIT_PE_EMBEDDED_STUB_H_

#include <cstdint>
#include <vector>

namespace sfxkit {

// The embedded stub's bytes; empty when this build carries none (then --stub is required).
std::vector<uint8_t> EmbeddedStub();

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PE_EMBEDDED_STUB_H_

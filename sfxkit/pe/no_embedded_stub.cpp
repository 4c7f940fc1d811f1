// Built when no stub was given at configure time: the builder then needs --stub.
#include "sfxkit/pe/embedded_stub.h"

namespace sfxkit {

std::vector<uint8_t> EmbeddedStub() { return {}; }

}  // namespace sfxkit

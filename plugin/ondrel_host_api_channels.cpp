// The host-API handlers on the runtime's message channels.
#include "glint/glint_channels.h"
#include "ondrel_host_api.h"

namespace ondrel_glint {

void OndrelVideoPlayerApi::RegisterChannels(glint::Messenger* messenger, OndrelVideoPlayerApi* api) {
  RegisterChannels(messenger, api, std::string());
}

// A null api clears the handler of each channel instead of setting one, so teardown must pass the
// same suffix as setup for the channel names to match.
void OndrelVideoPlayerApi::RegisterChannels(glint::Messenger* messenger, OndrelVideoPlayerApi* api,
                                            const std::string& messageChannelSuffix) {
  const HostApiMethod* methods = HostApiMethods();
  for (size_t i = 0; i < kHostApiMethodCount; ++i) {
    glint::BasicMessageChannel channel(messenger, HostApiChannelName(methods[i].name, messageChannelSuffix),
                                       &HostApiCodec());
    if (api == nullptr) {
      channel.SetMessageHandler(nullptr);
      continue;
    }
    const HostApiMethod& method = methods[i];
    // The handler keeps the raw api pointer and a reference into the method table, so both must
    // outlive it; clear the handlers before the api object goes.
    channel.SetMessageHandler([api, &method](const glint::Value& message, const glint::MessageReply& reply) {
      reply(method.handle(*api, message));
    });
  }
}

}  // namespace ondrel_glint

/*
 * Runs one receive session: a ZmodemReceiver built for this call alone does all the work.
 */
#include "ZmodemReceive.h"

#include "ZmodemReceiver.h"

namespace engine {

bool ZmodemReceive(ZmodemLink& link, EngineReporter& reporter, pc::Dos& dos,
                   const ReceiveArguments& arguments) {
    ZmodemReceiver receiver(link, reporter, dos, arguments);
    return receiver.run();
}

}  // namespace engine

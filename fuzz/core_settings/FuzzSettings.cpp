// KAVRO.INI from any bytes: after the damaged fields are replaced every
// option byte, IRQ and port address is one the serial set-up can use, and
// the serial set-up itself never indexes its tables with a raw byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config/ActiveSettings.h"
#include "config/ConfigRecord.h"
#include "serial/PortSetup.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    config::ConfigRecord record;
    const size_t n = size < config::ConfigRecordSize ? size : config::ConfigRecordSize;
    for (size_t i = 0; i < n; ++i) {
        record.bytes()[i] = data[i];
    }
    // The dialer copies a phone book entry's bytes in unchecked: the serial
    // set-up must cope with those too.
    config::ActiveSettings raw;
    raw.copyFrom(record);
    const serial::PortSetup rawSetup = config::portSetup(record, raw);
    (void)serial::lineControlValue(rawSetup);
    (void)serial::divisorValue(rawSetup);

    (void)record.replaceDamagedFields();
    using namespace config;
    require(record.option(Field::ComPort) >= 1 && record.option(Field::ComPort) <= 4);
    require(record.option(Field::BaudRate) >= 1 && record.option(Field::BaudRate) <= 9);
    require(record.option(Field::Parity) >= 1 && record.option(Field::Parity) <= 5);
    require(record.option(Field::FlowControl) >= 1 && record.option(Field::FlowControl) <= 3);
    for (int i = 0; i < 4; ++i) {
        require(serial::isValidIrq(record.irq(i)));
    }
    // Replacing twice changes nothing more.
    require(record.replaceDamagedFields() == 0);
    return 0;
}

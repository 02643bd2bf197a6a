/*
 * Builds the picture table at compile time from the generated artwork, then serves lookups by id
 * and a view of the whole table.
 */
#include "ui/Pictures.h"

#include <array>

#include "ui/PicturesData.inc"

namespace ui {

namespace {

static_assert(art::GeneratedCount == PictureCount, "every PictureId needs its art");

constexpr std::array<PictureEntry, PictureCount> makeCatalogue() {
    std::array<PictureEntry, PictureCount> out{};
    for (int i = 0; i < PictureCount; ++i) {
        const auto& g = art::Generated[i];
        // picture() indexes by id, so art::Generated must be in PictureId order; the assertion
        // above checks only the count.
        out[static_cast<size_t>(i)] = PictureEntry{g.id, g.name, *Picture::fromBytes(g.bytes)};
    }
    return out;
}

constexpr std::array<PictureEntry, PictureCount> Catalogue = makeCatalogue();

}  // namespace

Picture picture(PictureId id) { return Catalogue[static_cast<size_t>(id)].picture; }

std::span<const PictureEntry> pictureCatalogue() { return Catalogue; }

}  // namespace ui

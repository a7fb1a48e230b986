// The packed position reader: 32 bytes (the input, cut or padded with
// zeros) through Position::set_from_packed_sfen and SfenPacker::unpack. A
// record the position accepts unpacks to the same text and packs back to a
// record that reads as the same position.

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "position.h"
#include "position_checks.h"
#include "sfen_packer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::init_engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PackedSfen packed{};
  std::memcpy(packed.data, data, std::min(size, sizeof(packed.data)));
  const std::string text = SfenPacker::unpack(packed);
  FUZZ_CHECK(SfenPacker::unpack(packed) == text);

  Position pos;
  const bool ok = pos.set_from_packed_sfen(packed);
  if (!ok) return 0;
  FUZZ_CHECK(pos.sfen() == text);

  PackedSfen again;
  pos.sfen_pack(again);
  Position back;
  FUZZ_CHECK(back.set_from_packed_sfen(again));
  FUZZ_CHECK(back.sfen() == text);
  FUZZ_CHECK(SfenPacker::unpack(again) == text);

  // Only positions a search could be given go further: the side not to move
  // may not be in check.
  if (!pos.attackers_to(pos.side_to_move(), pos.king_square(~pos.side_to_move()))) FuzzChecks::check_position(pos);
  return 0;
}

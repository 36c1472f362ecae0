// Loads, stores, indexing, packed characters, block operations, the stack, the heap and control registers.
#include "machine_fixture.h"

namespace tessera::test {
namespace {

using Memory = MachineTest;

TEST_F(Memory, GlobalAndReferenceLoadsAndStores) {
  const cell table = b.data({10, 20, 30, 0});
  const cell pointer = b.data({table + 8});  // a reference to table[2]
  b.op(OP_LOAD_PRI, table + 4)     // 20
      .op(OP_LOAD_ALT, table)       // 10
      .op(OP_ADD)
      .op(OP_STOR_PRI, table + 12)  // table[3] = 30
      .op(OP_LREF_PRI, pointer)     // 30
      .op(OP_LREF_ALT, pointer)
      .op(OP_ADD)                   // 60
      .op(OP_SREF_PRI, pointer)     // table[2] = 60
      .op(OP_CONST_ALT, -7)
      .op(OP_STOR_ALT, table)       // table[0] = -7
      .op(OP_SREF_ALT, pointer)     // table[2] = -7 ... then back:
      .op(OP_SREF_PRI, pointer)     // table[2] = 60
      .op(OP_ZERO, table + 4)
      .op(OP_INC, table + 12)
      .op(OP_DEC, table)
      .op(OP_HALT, 0);
  run_ok();
  // table[0] was set to -7 by stor.alt, then dec made it -8; table[3] got 30 from stor.pri, then
  // inc made it 31.
  EXPECT_EQ(memory_cell(table), -8);
  EXPECT_EQ(memory_cell(table + 4), 0);
  EXPECT_EQ(memory_cell(table + 8), 60);
  EXPECT_EQ(memory_cell(table + 12), 31);
}

TEST_F(Memory, FrameRelativeFormsUseFrm) {
  const cell global = b.data({0, 0});
  b.op(OP_PROC)
      .op(OP_STACK, -8)            // locals at FRM-4 and FRM-8
      .op(OP_CONST_PRI, 5).op(OP_STOR_S_PRI, -4)
      .op(OP_CONST_ALT, global + 4).op(OP_STOR_S_ALT, -8)  // FRM-8 holds a reference
      .op(OP_LOAD_S_PRI, -4).op(OP_SREF_S_PRI, -8)          // global[1] = 5
      .op(OP_INC_S, -4).op(OP_INC_S, -4).op(OP_DEC_S, -4)  // 6
      .op(OP_LOAD_S_ALT, -4)
      .op(OP_LREF_S_PRI, -8)                                // 5
      .op(OP_ADD).op(OP_STOR_PRI, global)                   // 11
      .op(OP_ADDR_PRI, -4).op(OP_ADDR_ALT, -8).op(OP_SUB)  // 4
      .op(OP_STOR_PRI, global + 4)
      .op(OP_LREF_S_ALT, -8)                                // ALT = global[1] = 4
      .op(OP_SREF_S_ALT, -8)
      .op(OP_ZERO_S, -4)
      .op(OP_LOAD_S_PRI, -4)
      .op(OP_HALT, 0);
  const Registers& r = run_ok();
  EXPECT_EQ(memory_cell(global), 11);
  EXPECT_EQ(memory_cell(global + 4), 4);
  EXPECT_EQ(r.pri, 0);
  EXPECT_EQ(r.alt, 4);
  // proc is followed only by stack -8, so STK stays exactly 8 bytes below FRM at the halt.
  EXPECT_EQ(r.frm - r.stk, 8);
}

TEST_F(Memory, IndexedAccessScalesThePrimaryRegister) {
  const cell array = b.data({100, 101, 102, 103, 104, 105, 106, 107});
  // The .b forms shift PRI by their operand instead of scaling it by 4: 3 << 3 = 24 and 5 << 1 =
  // 10.
  b.op(OP_CONST_ALT, array).op(OP_CONST_PRI, 3).op(OP_LIDX).op(OP_PUSH_PRI)  // 103
      .op(OP_CONST_PRI, 3).op(OP_LIDX_B, 3).op(OP_PUSH_PRI)                 // [array + 24] = 106
      .op(OP_CONST_PRI, 5).op(OP_IDXADDR).op(OP_PUSH_PRI)                   // array + 20
      .op(OP_CONST_PRI, 5).op(OP_IDXADDR_B, 1).op(OP_PUSH_PRI)              // array + 10
      .op(OP_CONST_PRI, 7).op(OP_IDXADDR).op(OP_INC_I)                      // array[7] = 108
      .op(OP_CONST_PRI, 0).op(OP_IDXADDR).op(OP_DEC_I)                      // array[0] = 99
      .op(OP_CONST_PRI, 4).op(OP_IDXADDR).op(OP_MOVE_ALT).op(OP_CONST_PRI, -1).op(OP_STOR_I)  // array[4] = -1
      .op(OP_CONST_PRI, array + 8).op(OP_LOAD_I)                            // 102
      .op(OP_HALT, 0);
  const Registers& r = run_ok();
  EXPECT_EQ(r.pri, 102);
  // The first value pushed sits highest, so the four pushes are found from stk + 12 down to stk.
  EXPECT_EQ(memory_cell(r.stk + 12), 103);
  EXPECT_EQ(memory_cell(r.stk + 8), 106);
  EXPECT_EQ(memory_cell(r.stk + 4), array + 20);
  EXPECT_EQ(memory_cell(r.stk), array + 10);
  EXPECT_EQ(memory_cell(array + 28), 108);
  EXPECT_EQ(memory_cell(array), 99);
  EXPECT_EQ(memory_cell(array + 16), -1);
}

// Packed characters: a character's index plus the string's address, turned into its byte address by
// align.pri, then read with lodb.i or written with strb.i.
TEST_F(Memory, PackedCharactersThroughAlignAndByteAccess) {
  const cell text = b.packed_string("Hello, world");
  for (cell i = 0; i < 12; ++i)
    b.op(OP_CONST_PRI, text + i).op(OP_ALIGN_PRI, 1).op(OP_LODB_I, 1).op(OP_PUSH_PRI);
  // text{4} = '!' through the alternate register.
  b.op(OP_CONST_ALT, text + 4).op(OP_ALIGN_ALT, 1).op(OP_CONST_PRI, '!').op(OP_STRB_I, 1).op(OP_HALT, 0);
  const Registers& r = run_ok();
  const std::string want = "Hello, world";
  for (cell i = 0; i < 12; ++i)
    EXPECT_EQ(memory_cell(r.stk + 4 * (11 - i)), want[static_cast<std::size_t>(i)]) << "character " << i;
  // read_string reads the packed layout back, showing the byte written through ALT landed in the
  // fifth character.
  EXPECT_EQ(machine->read_string(text), "Hell!, world");
}

TEST_F(Memory, ByteAccessOfTwoAndFourBytesAndAlignOfWholeCells) {
  const cell cells = b.data({0x11223344, 0});
  b.op(OP_CONST_PRI, cells).op(OP_LODB_I, 2).op(OP_PUSH_PRI)      // 0x3344
      .op(OP_CONST_PRI, cells + 1).op(OP_LODB_I, 4).op(OP_PUSH_PRI)  // 0x00112233
      .op(OP_CONST_PRI, cells + 2).op(OP_ALIGN_PRI, 2).op(OP_PUSH_PRI)  // 2 bytes: index 2 -> byte 0
      .op(OP_CONST_PRI, cells + 3).op(OP_ALIGN_PRI, 4).op(OP_PUSH_PRI)  // cells: unchanged
      .op(OP_CONST_ALT, cells + 5).op(OP_CONST_PRI, 0x7766AABB).op(OP_STRB_I, 2)
      .op(OP_HALT, 0);
  const Registers& r = run_ok();
  // Memory is little-endian: two bytes at byte 0 of 0x11223344 give 0x3344, and four bytes from
  // byte 1 take 0x112233 plus the zero first byte of the next cell.
  EXPECT_EQ(memory_cell(r.stk + 12), 0x3344);
  EXPECT_EQ(memory_cell(r.stk + 8), 0x00112233);
  EXPECT_EQ(memory_cell(r.stk + 4), cells);
  EXPECT_EQ(memory_cell(r.stk), cells + 3);
  // strb.i 2 at byte 5 writes the low half, 0xAABB, into bytes 1 and 2 of the second cell, giving
  // 0x00AABB00.
  EXPECT_EQ(memory_cell(cells + 4), static_cast<cell>(0x00AABB00));
}

TEST_F(Memory, MovsCopiesOverlappingBlocksFillStoresCellsCmpsOrders) {
  const cell block = b.data({1, 2, 3, 4, 5, 0, 0, 0});
  const cell same = b.unpacked_string("abc");
  const cell other = b.unpacked_string("abd");
  b.op(OP_CONST_PRI, block).op(OP_CONST_ALT, block + 8).op(OP_MOVS, 16)    // 1 2 1 2 3 4 0 0
      .op(OP_CONST_ALT, block + 24).op(OP_CONST_PRI, -9).op(OP_FILL, 8)     // ... -9 -9
      .op(OP_CONST_PRI, same).op(OP_MOVE_ALT).op(OP_CMPS, 16).op(OP_PUSH_PRI)  // equal: 0
      .op(OP_CONST_ALT, same).op(OP_CONST_PRI, other).op(OP_CMPS, 16).op(OP_PUSH_PRI)  // 'c' < 'd'
      .op(OP_CONST_ALT, other).op(OP_CONST_PRI, same).op(OP_CMPS, 16).op(OP_PUSH_PRI)  // 'd' > 'c'
      .op(OP_CONST_ALT, other).op(OP_CONST_PRI, same).op(OP_CMPS, 8).op(OP_PUSH_PRI)   // first 2 equal
      .op(OP_HALT, 0);
  const Registers& r = run_ok();
  // The overlapping copy ends as if read from the untouched source, 1 2 3 4 landing at block + 8.
  // fill then covers the last two cells.
  const std::vector<cell> want = {1, 2, 1, 2, 3, 4, -9, -9};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(memory_cell(block + 4 * static_cast<cell>(i)), want[i]);
  EXPECT_EQ(memory_cell(r.stk + 12), 0);
  // cmps is checked only for the sign of its result, not for a magnitude.
  EXPECT_LT(memory_cell(r.stk + 8), 0);
  EXPECT_GT(memory_cell(r.stk + 4), 0);
  EXPECT_EQ(memory_cell(r.stk), 0);
}

TEST_F(Memory, StackAndHeapInstructions) {
  b.op(OP_CONST_PRI, 7).op(OP_PUSH_R, 3)      // three 7s
      .op(OP_PUSH_C, 8).op(OP_POP_ALT)         // ALT = 8
      .op(OP_PUSH_ALT).op(OP_POP_PRI)          // PRI = 8
      .op(OP_CONST_PRI, 1).op(OP_SWAP_PRI)     // top = 1, PRI = 7
      .op(OP_CONST_ALT, 2).op(OP_SWAP_ALT)     // top = 2, ALT = 1
      .op(OP_HEAP, 8)                          // ALT = old HEA
      .op(OP_PUSH_ALT)
      .op(OP_LCTRL, 2).op(OP_PUSH_PRI)         // new HEA
      .op(OP_STACK, -8)                        // ALT = STK before
      .op(OP_PUSH_ALT)
      .op(OP_PUSHADDR, -4)                     // FRM is 0 here: pushes -4
      .op(OP_HALT, 0);
  load();
  // Data addresses start at 0, so the heap begins at the data segment's size in bytes.
  const cell heap_start = static_cast<cell>(b.build().data.size() * 4);
  const RunResult result = machine->run_main();
  ASSERT_TRUE(result.ok()) << result.message;
  const Registers& r = machine->registers();
  const cell top = r.stp - 8;  // below the argument count and the return address of the run
  EXPECT_EQ(memory_cell(top - 4), 7);
  EXPECT_EQ(memory_cell(top - 8), 7);
  EXPECT_EQ(memory_cell(top - 12), 2);
  EXPECT_EQ(memory_cell(top - 16), heap_start);
  EXPECT_EQ(memory_cell(top - 20), heap_start + 8);
  // Five cells were on the stack (three 7s, the last turned to 2 by the swaps, then the old and
  // new HEA) when stack -8 ran. So ALT held top - 20, and pushing it lands at top - 32, below the
  // two reserved cells.
  EXPECT_EQ(memory_cell(top - 32), top - 20);
  EXPECT_EQ(memory_cell(top - 36), -4);
  EXPECT_EQ(r.hea, heap_start + 8);
  EXPECT_EQ(r.stk, top - 36);
  EXPECT_EQ(r.pri, heap_start + 8);
}

TEST_F(Memory, ControlRegistersReadAndWrite) {
  b.op(OP_NOP).op(OP_NOP);
  b.op(OP_LCTRL, 0).op(OP_PUSH_PRI)
      .op(OP_LCTRL, 1).op(OP_PUSH_PRI)
      .op(OP_LCTRL, 3).op(OP_PUSH_PRI)
      .op(OP_LCTRL, 4).op(OP_PUSH_PRI)
      .op(OP_LCTRL, 6);  // the address of the next instruction
  // Taken right after lctrl 6, here() is the address that lctrl 6 put in PRI.
  const cell after_lctrl6 = b.here();
  b.op(OP_PUSH_PRI).op(OP_CONST_PRI, 0x1234).op(OP_SCTRL, 5)    // FRM
      .op(OP_LCTRL, 5).op(OP_PUSH_PRI)
      .op(OP_LCTRL, 4).op(OP_ADD_C, -8).op(OP_SCTRL, 4)  // reserve two cells
      .op(OP_LCTRL, 2).op(OP_ADD_C, 12).op(OP_SCTRL, 2)  // grow the heap
      .op(OP_CONST_PRI, 0).op(OP_SCTRL, 5)
      .op(OP_CONST_PRI, "done").op(OP_SCTRL, 6)   // jumps
      .op(OP_HALT, 9)
      .label("done").op(OP_HALT, 0);
  const Registers& r = run_ok();
  const amx::AmxHeader h = amx::layout_header(b.build());
  const cell top = r.stp - 8;
  EXPECT_EQ(memory_cell(top - 4), h.code_offset);
  EXPECT_EQ(memory_cell(top - 8), h.data_offset);
  EXPECT_EQ(memory_cell(top - 12), r.stp);
  EXPECT_EQ(memory_cell(top - 16), top - 12);
  EXPECT_EQ(memory_cell(top - 20), after_lctrl6);
  EXPECT_EQ(memory_cell(top - 24), 0x1234);
  // Six pushes (24 bytes) plus the 8 bytes reserved through sctrl 4 leave STK 32 below top.
  EXPECT_EQ(r.stk, top - 32);
  // hea is a data address, so the heap start is measured from the data offset, plus the 12 added
  // through sctrl 2.
  EXPECT_EQ(r.hea, h.heap_start - h.data_offset + 12);
  EXPECT_EQ(r.frm, 0);
}

TEST_F(Memory, InitialDataIsInPlaceAndHeapAndStackStartZeroed) {
  const cell data = b.data({5, 6});
  b.op(OP_HALT, 0);
  const Registers& r = run_ok();
  EXPECT_EQ(memory_cell(data + 4), 6);
  EXPECT_EQ(r.hea, 8);
  // Two data cells put the heap at 8, and the stack above it spans 4096 cells.
  EXPECT_EQ(r.stp, 8 + 4096 * 4);
  EXPECT_EQ(machine->memory_size(), static_cast<std::size_t>(r.stp));
  // The last two cells below stp are left out because the run pushed them.
  for (cell a = r.hea; a < r.stp - 8; a += 4) ASSERT_EQ(memory_cell(a), 0) << a;
}

}  // namespace
}  // namespace tessera::test

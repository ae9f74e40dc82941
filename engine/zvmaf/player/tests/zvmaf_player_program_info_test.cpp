// The program record the engine hands to its program callback: a copy is a record of its own,
// its association table included.
#include <gtest/gtest.h>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/player/zvmaf_player_engine.h"

namespace {

using zvmaf::player::Engine;

TEST(ProgramAssociationInfo, StartsWithAnEmptyTable) {
  const Engine::ProgramAssociationInfo info;
  // Fatal on null, because the next line reads through the pointer.
  ASSERT_NE(info.pat, nullptr);
  EXPECT_EQ(info.pat->program_map_size(), 0);
  EXPECT_TRUE(info.programMapInfos.empty());
  EXPECT_EQ(info.selectedProgramNumber, -1);
}

TEST(ProgramAssociationInfo, CopiesHaveTablesOfTheirOwn) {
  Engine::ProgramAssociationInfo info;
  info.pat->set_psi_version(3);
  info.pat->add_program_map()->set_program_number(1);
  info.programMapInfos.push_back(zvmaf::SharedPointer<Engine::ProgramMapInfo>(new Engine::ProgramMapInfo()));
  info.selectedProgramNumber = 1;

  Engine::ProgramAssociationInfo copy(info);
  Engine::ProgramAssociationInfo assigned;
  // The target already holds a table with version 9, so the 3 expected below shows that assignment
  // replaces old contents.
  assigned.pat->set_psi_version(9);
  assigned = info;
  // The source changes only after both copies are made: a table still shared with it would show
  // version 4 and two programs in the loop below.
  info.pat->set_psi_version(4);
  info.pat->add_program_map()->set_program_number(2);
  info.selectedProgramNumber = 2;

  for (const Engine::ProgramAssociationInfo* other : {&copy, &assigned}) {
    ASSERT_NE(other->pat, nullptr);
    EXPECT_NE(other->pat.get(), info.pat.get());
    EXPECT_EQ(other->pat->psi_version(), 3);
    ASSERT_EQ(other->pat->program_map_size(), 1);
    EXPECT_EQ(other->pat->program_map(0).program_number(), 1);
    // Only the count is compared; whether the copies share the ProgramMapInfo behind the pointer
    // is left open.
    EXPECT_EQ(other->programMapInfos.size(), 1u);
    EXPECT_EQ(other->selectedProgramNumber, 1);
  }
  // Self-assignment must keep the table: clearing the target before reading the source would lose
  // version 3.
  assigned = assigned;
  EXPECT_EQ(assigned.pat->psi_version(), 3);
}

}  // namespace

// Alone in its file: the quote database defines the same function, and a program that links
// both libraries must not pull this one in with the table layouts.
#include "ratingmodel/RatingTables.h"
#include "tables/Cbdb.h"

bool SeekLiveRow(TCBTable& Table, const std::string& Key, const std::string& Tag) {
    bool found = Table.Seek(Key, Tag);
    while (found && Table.RecordDeleted()) found = Table.SeekNext(Key);
    return found;
}

/*
 * Converts between a column's stored dBASE type and a record member's C++ type on the current row
 * of a TCBTable. The Read and Write functions choose the table's typed getter or setter from the
 * column's type letter, so one member kind can be kept in several column types. Fits and Bind
 * check, when a map is built, that each column a map names exists in the table's layout and can
 * hold its member, before any row is touched.
 */
#include "tables/ColumnMap.h"

#include <stdexcept>

#include "foundation/GenRoutines.h"

namespace ColumnIO {

// A character column holds the number as text: it is trimmed first, so padding around the digits
// does not spoil the conversion, e.g. "  42" reads as 42.
int32_t ReadInt(TCBTable& T, const TBoundColumn& C) {
    switch (C.Type) {
        case 'L':
            return T.GetBooleanField(C.Name) ? 1 : 0;
        case 'C':
            return StrToIntOrZero(Trim(T.GetStringField(C.Name)));
        default:
            return T.GetIntegerField(C.Name);
    }
}

// A flag kept in a numeric column reads true for any nonzero value, not only 1.
bool ReadBool(TCBTable& T, const TBoundColumn& C) {
    if (C.Type == 'L') return T.GetBooleanField(C.Name);
    return T.GetIntegerField(C.Name) != 0;
}

double ReadDouble(TCBTable& T, const TBoundColumn& C) {
    if (C.Type == 'D') return T.GetDateField(C.Name);
    return T.GetFloatField(C.Name);
}

// A date column always reads as the table's date text, whatever Text says; Text only governs
// character and memo columns.
std::string ReadText(TCBTable& T, const TBoundColumn& C) {
    if (C.Type == 'D') return T.GetDateFieldAsString(C.Name);
    const std::string text = C.Type == 'M' ? T.GetMemoField(C.Name) : T.GetStringField(C.Name);
    switch (C.Text) {
        case TTextRead::AsStored:
            return text;
        case TTextRead::TrimRight:
            return TrimRight(text);
        default:
            return Trim(text);
    }
}

// A character column gets decimal text from std::to_string, e.g. -7 becomes "-7", which ReadInt
// turns back into -7.
void Write(TCBTable& T, const TBoundColumn& C, int32_t Value) {
    switch (C.Type) {
        case 'L':
            T.SetBooleanField(Value != 0, C.Name);
            break;
        case 'C':
            T.SetStringField(std::to_string(Value), C.Name);
            break;
        default:
            T.SetIntegerField(Value, C.Name);
    }
}

void Write(TCBTable& T, const TBoundColumn& C, bool Value) {
    if (C.Type == 'L')
        T.SetBooleanField(Value, C.Name);
    else
        T.SetIntegerField(Value ? 1 : 0, C.Name);
}

void Write(TCBTable& T, const TBoundColumn& C, double Value) {
    if (C.Type == 'D')
        T.SetDateField(Value, C.Name);
    else
        T.SetFloatField(Value, C.Name);
}

void Write(TCBTable& T, const TBoundColumn& C, const std::string& Value) {
    if (C.Type == 'M') {
        T.SetMemoField(Value, C.Name);
    } else if (C.Type == 'D') {
        // The date's text as reading gives it; a text of blanks and slashes (a blank date as
        // read) leaves the date blank.
        TDateTime date = 0;
        // Blank-date text such as "  /  /    " holds only blanks and slashes, and so does the
        // empty string; both clear the date instead of failing the date parse.
        if (Value.find_first_not_of(" /") == std::string::npos)
            T.SetStringField("", C.Name);
        else if (TryStrToDate(Value, date))
            T.SetDateField(date, C.Name);
        else
            throw ECBDBError("\"" + Value + "\" is not a date for field " + C.Name + " of " + T.FullName() + ".");
    } else {
        // Character columns, and any other type Fits let through for text, take the value
        // unchanged.
        T.SetStringField(Value, C.Name);
    }
}

// Each accepted pair must have a branch in the matching Read and Write; an unknown kind fits
// nothing, so Bind refuses it.
bool Fits(char Kind, char Type) {
    switch (Kind) {
        case 'I':
            return Type == 'N' || Type == 'L' || Type == 'C';
        case 'B':
            return Type == 'L' || Type == 'N';
        case 'F':
            return Type == 'N' || Type == 'F' || Type == 'D';
        case 'S':
            return Type == 'C' || Type == 'M' || Type == 'D';
        default:
            return false;
    }
}

// Errors are std::logic_error, not ECBDBError, since they come from a wrong map rather than a
// table's data. Text keeps its default here; the map sets it after binding.
TBoundColumn Bind(const TTableLayout& Table, const char* Column, char Kind) {
    const TSchemaField* field = FindSchemaField(Table.Fields, Column);
    if (!field)
        throw std::logic_error(std::string("Column map names ") + Column + ", which " + Table.FileName + " lacks");
    if (!Fits(Kind, field->Type))
        throw std::logic_error(std::string("Column ") + Column + " of " + Table.FileName + " (type " + field->Type +
                               ") cannot hold its member");
    // The name as the map spells it: field errors name the column as the code does.
    return {Column, field->Type, field->Optional};
}

}  // namespace ColumnIO

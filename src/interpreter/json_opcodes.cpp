// The JSON opcodes 156 to 161: arrays and type instances from JSON text or a file, and back.
#include "foundation/file.h"
#include "foundation/json.h"
#include "interpreter/run_ops.h"

#include <memory>

namespace QEL::RunOps {

bool ArrayFromJSONOp(ScriptProgram& p, bool fromFile) {
    ScriptArray* r = p.valueStack[--p.valueStackPointer].array;
    const Utf8String& s = p.stringStack[--p.stringStackPointer];
    if (!r) {
        p.RuntimeError(kBadReference);
        return false;
    }
    std::unique_ptr<JSONElement> tree(fromFile ? LoadJSONFile(s.GetText()) : ParseJSON(s.GetText()));
    // No tree (no file, or text that does not parse): the reader has reported; the array empties.
    if (tree)
        p.ArrayFromJSON(r, tree.get());
    else
        p.FreeArray(r);
    return true;
}

bool ArrayToJSONFile(ScriptProgram& p) {
    ScriptArray* r = p.valueStack[--p.valueStackPointer].array;
    const Utf8String& s = p.stringStack[--p.stringStackPointer];
    if (!r) {
        p.RuntimeError(kBadReference);
        return false;
    }
    cFile file;
    if (!file.OpenToWrite(s.GetText(), false)) return true; // the file class has reported it
    Utf8String text;
    p.ArrayToJSON(r, text, 0);
    file.WriteData(text.GetText(), text.GetByteLength());
    file.Close();
    return true;
}

bool ToJSONText(ScriptProgram& p, bool typeInstance) {
    StackSlot& slot = p.valueStack[--p.valueStackPointer];
    if (!slot.pointer) {
        p.RuntimeError(kBadReference);
        return false;
    }
    Utf8String& out = p.stringStack[p.stringStackPointer];
    out.Clear();
    if (typeInstance)
        p.TypeInstanceToJSON(slot.type, out, 0);
    else
        p.ArrayToJSON(slot.array, out, 0);
    ++p.stringStackPointer;
    return true;
}

bool TypeFromJSONText(ScriptProgram& p) {
    TypeInstance* t = p.valueStack[--p.valueStackPointer].type;
    const Utf8String& s = p.stringStack[--p.stringStackPointer];
    if (!t) {
        p.RuntimeError(kBadReference);
        return false;
    }
    std::unique_ptr<JSONElement> tree(ParseJSON(s.GetText()));
    if (tree)
        p.TypeInstanceFromJSON(t, tree.get());
    else
        p.ResetTypeInstance(t);
    return true;
}

} // namespace QEL::RunOps

#pragma once
// The walk over a draw's constant lists that both back ends bind from.

#include "renderer/renderer.h"
#include "renderer/shader.h"
#include "renderer/shader_constant.h"

#include <cstdint>

namespace QEL {

// Hands each constant of the item list, then of the second list, to bind(location, constant), with
// the location its key names in the shader: slotLocation(slot) maps a built-in slot (negative where
// the shader lacks it), names go through the shader's uniform table, locations stand as given; a
// constant that names nothing gets -1. Returns the first world-matrix constant met.
template <typename SlotLocation, typename Bind>
QELShaderConstantValue* BindListedShaderConstants(cShader* shader, ShaderConstantTable* itemConstants,
                                                  ShaderConstantTable* secondConstants,
                                                  SlotLocation&& slotLocation, Bind&& bind) {
    QELShaderConstantValue* world = nullptr;
    for (ShaderConstantTable* table : {itemConstants, secondConstants}) {
        if (!table) continue;
        for (QELShaderConstantValue* constant = table->First(); constant; constant = table->Next()) {
            std::int32_t location = -1;
            switch (constant->GetKeyKind()) {
            case kConstantKeySlot: {
                std::uint32_t slot = constant->GetSlot();
                if (slot == kSlotWorld && !world) world = constant;
                if (slot < kBuiltinSlotCount) location = slotLocation(slot);
                break;
            }
            case kConstantKeyName: {
                std::uint32_t stored =
                    constant->GetName() ? shader->uniformLocations.FindByName(constant->GetName()) : 0;
                if (stored) location = static_cast<std::int32_t>(stored - 1);
                break;
            }
            case kConstantKeyLocation:
                location = constant->GetLocation();
                break;
            default:
                break;
            }
            bind(location, constant);
        }
    }
    return world;
}

} // namespace QEL

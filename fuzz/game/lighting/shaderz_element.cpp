// Fuzzes the ShaderZ element's reader: any data tree read as an element made through the bank table's
// factory. Every point and normal read must lie inside the input, and the cells, one per point, in bank
// memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/lighting/shaderz_element.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    CShaderZElement* element = CreateShaderZElement(nullptr);
    if (!element) return 0;
    element->Load(nullptr, tree);
    if (element->cells && element->cellCount != element->pointCount) std::abort();
    float sum = 0.0f;
    for (uint32_t i = 0; i < element->pointCount; ++i)
        sum += element->Point(i).x;
    for (uint32_t i = 0; i < element->normalCount; ++i)
        sum += element->Normal(i).z;
    for (uint32_t i = 0; i < element->cellCount; ++i)
        sum += element->cells[i].currentPower;
    volatile float keep = sum;
    (void)keep;
    element->Clear();
    element->~CShaderZElement();
    return 0;
}

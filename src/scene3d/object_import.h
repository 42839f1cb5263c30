#pragma once
// Model import through Assimp: the post-processing steps every model load asks for (the node
// graph optimised for loads with child objects, else every vertex pre-transformed).

namespace QEL {

unsigned ModelImportSteps(bool withChildren);

} // namespace QEL

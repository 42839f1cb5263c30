// Vertex and index buffers: whole replacements move to a free buffer when the frame draws the
// current one, range updates and their bounds, draw counters, deferred deletion; both with
// host-visible buffers written directly and with staging buffers recorded at the end of the frame.
#include "vulkan_test_support.h"

#include <cstring>

namespace {

using QELTest::CapturedReports;

struct Vertex {
    float x, y, z;
};

class VulkanVertexBuffers : public QELTest::VulkanTest, public testing::WithParamInterface<bool> {
protected:
    VulkanVertexBuffers() { hideHostVisible_ = GetParam(); }

    // A GPU buffer's first bytes, copied out by the GPU (the staging path leaves no CPU copy).
    std::vector<std::uint8_t> ReadBuffer(const QEL::VulkanGpuBuffer* source, std::uint32_t size) {
        VkDevice device = renderer_->Device();
        QEL::GpuMemoryAllocator* allocator = renderer_->Allocator();
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = size;
        info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        VkBuffer target = VK_NULL_HANDLE;
        QEL::GpuAllocation* allocation = nullptr;
        void* mapped = nullptr;
        EXPECT_EQ(allocator->CreateBuffer(info, QEL::GpuMemoryUsage::CpuOnly, -1, &target, &allocation),
                  VK_SUCCESS);
        EXPECT_EQ(allocator->Map(allocation, &mapped), VK_SUCCESS);
        VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        poolInfo.queueFamilyIndex = static_cast<std::uint32_t>(renderer_->GraphicsFamily());
        VkCommandPool pool = VK_NULL_HANDLE;
        QEL::vkCreateCommandPool(device, &poolInfo, nullptr, &pool);
        VkCommandBufferAllocateInfo bufferInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, pool,
                                               VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
        VkCommandBuffer commands = VK_NULL_HANDLE;
        QEL::vkAllocateCommandBuffers(device, &bufferInfo, &commands);
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        QEL::vkBeginCommandBuffer(commands, &begin);
        VkBufferCopy region{0, 0, size};
        QEL::vkCmdCopyBuffer(commands, source->buffer, target, 1, &region);
        QEL::vkEndCommandBuffer(commands);
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        QEL::vkQueueSubmit(renderer_->GraphicsQueue(), 1, &submit, VK_NULL_HANDLE);
        QEL::vkQueueWaitIdle(renderer_->GraphicsQueue());
        std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(mapped),
                                      static_cast<std::uint8_t*>(mapped) + size);
        QEL::vkDestroyCommandPool(device, pool, nullptr);
        allocator->DestroyBuffer(target, allocation);
        return out;
    }

    std::vector<float> ReadVertices(const QEL::VulkanGpuBuffer* source, std::uint32_t count) {
        std::vector<std::uint8_t> bytes = ReadBuffer(source, count * sizeof(Vertex));
        std::vector<float> out(count * 3);
        std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }

    QEL::VulkanVertices* MakeQuad(QEL::VertexHandle* handle) {
        const Vertex vertices[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_EQ(renderer_->CreateVertices(sizeof(Vertex), handle), 0);
        EXPECT_EQ(renderer_->SetVertices(*handle, vertices, 4), 0);
        EXPECT_EQ(renderer_->SetIndices(*handle, indices, 6), 0);
        return static_cast<QEL::VulkanVertices*>(*handle);
    }
};

TEST_P(VulkanVertexBuffers, HostVisibilityFollowsTheSwitch) {
    QEL::VertexHandle handle = nullptr;
    QEL::VulkanVertices* record = MakeQuad(&handle);
    bool hostVisible = record->CurrentVertexBuffer()->flags & QEL::kVkBufferHostVisible;
    EXPECT_EQ(hostVisible, !GetParam());
    // Staged data waits on the record's pending list until the frame is submitted.
    EXPECT_EQ(record->fullUploads.size(), GetParam() ? 2u : 0u);
    renderer_->Swap();
    renderer_->Swap();
    renderer_->Swap();
    EXPECT_TRUE(record->fullUploads.empty());
    EXPECT_EQ(record->freeFull.size(), GetParam() ? 2u : 0u);
}

TEST_P(VulkanVertexBuffers, ReplacingDataDrawnThisFrameTakesAnotherBuffer) {
    QEL::VertexHandle handle = nullptr;
    QEL::VulkanVertices* record = MakeQuad(&handle);
    renderer_->Swap();
    QEL::VulkanGpuBuffer* drawn = record->CurrentVertexBuffer();
    ASSERT_EQ(renderer_->DrawVertices(nullptr, handle, -1), 0);
    const Vertex moved[4] = {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}};
    ASSERT_EQ(renderer_->SetVertices(handle, moved, 4), 0);
    EXPECT_NE(record->CurrentVertexBuffer(), drawn);
    EXPECT_EQ(record->vertexBuffers.size(), 2u);
    // Not drawn in this frame: the same buffer takes the data.
    QEL::VulkanGpuBuffer* current = record->CurrentVertexBuffer();
    ASSERT_EQ(renderer_->SetVertices(handle, moved, 4), 0);
    EXPECT_EQ(record->CurrentVertexBuffer(), current);
    renderer_->Swap();
    // The draw already recorded keeps the old data; the new buffer has the new.
    EXPECT_EQ(ReadVertices(current, 4)[0], 2.0f);
    EXPECT_EQ(ReadVertices(drawn, 4)[0], 0.0f);
}

TEST_P(VulkanVertexBuffers, RangeUpdatesAndTheirBounds) {
    QEL::VertexHandle handle = nullptr;
    QEL::VulkanVertices* record = MakeQuad(&handle);
    const Vertex last = {9, 9, 9};
    EXPECT_EQ(renderer_->UpdateVertices(handle, &last, 3, 1), 0);
    EXPECT_EQ(renderer_->UpdateVertices(handle, &last, 4, 1), 53);
    EXPECT_EQ(CapturedReports::LastError(),
              "Vertex data update for offset 4 with 1 vertices exceeds total number of vertices 4");
    // Data whose byte size does not fit 32 bits is refused and the record keeps its count.
    EXPECT_EQ(renderer_->SetVertices(handle, &last, 0x40000000), 43);
    EXPECT_EQ(CapturedReports::LastError(), "vkCreateBuffer error: -2");
    EXPECT_EQ(record->vertexCount, 4u);
    const std::uint16_t index = 1;
    EXPECT_EQ(renderer_->UpdateIndices(handle, &index, 6, 1), 54);
    EXPECT_EQ(CapturedReports::LastError(),
              "Index data update for offset 6 with 1 indices exceeds total number of indices 6");
    // A range of a buffer the frame draws goes to a new buffer holding a copy of the old one.
    renderer_->Swap();
    ASSERT_EQ(renderer_->DrawVertices(nullptr, handle, -1), 0);
    QEL::VulkanGpuBuffer* drawn = record->CurrentVertexBuffer();
    EXPECT_EQ(renderer_->UpdateVertices(handle, &last, 0, 1), 0);
    EXPECT_NE(record->CurrentVertexBuffer(), drawn);
    if (!GetParam()) {
        const auto* data = static_cast<const Vertex*>(record->CurrentVertexBuffer()->mapped);
        EXPECT_EQ(data[0].x, 9.0f);
        EXPECT_EQ(data[3].x, 9.0f);
        EXPECT_EQ(data[1].x, 1.0f);
    } else {
        EXPECT_EQ(record->bufferCopies.size(), 1u);
    }
    renderer_->Swap();
    // Whichever path: the GPU's copy holds the old data with the range written over it.
    EXPECT_EQ(ReadVertices(record->CurrentVertexBuffer(), 4),
              (std::vector<float>{9, 9, 9, 1, 0, 0, 1, 1, 0, 9, 9, 9}));
    renderer_->Swap();
    CapturedReports::Errors().clear();
}

TEST_P(VulkanVertexBuffers, DrawCountsAndClamping) {
    QEL::VertexHandle handle = nullptr;
    MakeQuad(&handle);
    renderer_->verticesDrawn = 0;
    renderer_->polygonsDrawn = 0;
    ASSERT_EQ(renderer_->DrawVertices(nullptr, handle, -1), 0);
    // Indexed: the whole vertex count, and a triangle per three indices.
    EXPECT_EQ(renderer_->verticesDrawn, 4u);
    EXPECT_EQ(renderer_->polygonsDrawn, 2u);
    // A count beyond the indices is clamped to them.
    ASSERT_EQ(renderer_->DrawVertices(nullptr, handle, 600), 0);
    EXPECT_EQ(renderer_->polygonsDrawn, 4u);
    QEL::VertexHandle plain = nullptr;
    ASSERT_EQ(renderer_->CreateVertices(sizeof(Vertex), &plain), 0);
    EXPECT_EQ(renderer_->DrawVertices(nullptr, plain, -1), 2);
    const Vertex triangle[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ASSERT_EQ(renderer_->SetVertices(plain, triangle, 3), 0);
    ASSERT_EQ(renderer_->DrawVertices(nullptr, plain, -1), 0);
    EXPECT_EQ(renderer_->verticesDrawn, 11u);
    EXPECT_EQ(renderer_->polygonsDrawn, 5u);
    EXPECT_EQ(renderer_->SetVertices(nullptr, triangle, 3), 1);
    EXPECT_EQ(renderer_->SetVertices(plain, nullptr, 3), 1);
    renderer_->Swap();
}

TEST_P(VulkanVertexBuffers, DeletedRecordsGoAtTheSecondSwapAfterTheirLastDraw) {
    QEL::VertexHandle handle = nullptr;
    MakeQuad(&handle);
    // The same size keeps the record and its data.
    QEL::VertexHandle same = handle;
    ASSERT_EQ(renderer_->CreateVertices(sizeof(Vertex), &same), 0);
    EXPECT_EQ(same, handle);
    EXPECT_EQ(static_cast<QEL::VulkanVertices*>(handle)->vertexCount, 4u);
    size_t before = ListLength(renderer_->VertexList());
    ASSERT_EQ(renderer_->DrawVertices(nullptr, handle, -1), 0);
    renderer_->DeleteVertices(handle);
    EXPECT_EQ(renderer_->DrawVertices(nullptr, handle, -1), 2);
    renderer_->Swap();
    EXPECT_EQ(ListLength(renderer_->VertexList()), before);
    renderer_->Swap();
    EXPECT_EQ(ListLength(renderer_->VertexList()), before - 1);
}

INSTANTIATE_TEST_SUITE_P(UploadPaths, VulkanVertexBuffers, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Staged") : std::string("Direct");
                         });

} // namespace

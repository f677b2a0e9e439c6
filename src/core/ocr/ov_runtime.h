#pragma once
// The OCR runtime's C interface behind a few move-only classes: the C interface links
// from any compiler (the C++ one only from the runtime's own, and on Linux only with its
// string ABI). Only ocr_engine.cpp uses this; no runtime header leaks out of it.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct ov_core;
struct ov_compiled_model;
struct ov_infer_request;
struct ov_tensor;

namespace ovrt {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Shape = std::vector<size_t>;

// A dimension of a model's port; -1 where it is dynamic. `rank_known` false: the rank is too.
struct PartialShape {
    bool rank_known = false;
    std::vector<int64_t> dims;
};

// Property key and value, as the runtime spells them ("INFERENCE_NUM_THREADS", "4").
using Properties = std::vector<std::pair<std::string, std::string>>;

// Runtime build number.
std::string version();

// A float tensor; a default-constructed one holds nothing.
class Tensor {
public:
    Tensor() = default;
    explicit Tensor(const Shape& shape);
    explicit Tensor(ov_tensor* owned) : t_(owned) {}
    Tensor(Tensor&& o) noexcept : t_(std::exchange(o.t_, nullptr)) {}
    Tensor& operator=(Tensor&& o) noexcept;
    Tensor(const Tensor&) = delete;
    Tensor& operator=(const Tensor&) = delete;
    ~Tensor();

    Shape get_shape() const;
    size_t get_size() const;
    void* raw() const;
    template <typename T = float>
    T* data() const
    {
        return static_cast<T*>(raw());
    }
    ov_tensor* handle() const { return t_; }

private:
    ov_tensor* t_ = nullptr;
};

class InferRequest {
public:
    InferRequest() = default;
    InferRequest(InferRequest&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
    InferRequest& operator=(InferRequest&& o) noexcept;
    InferRequest(const InferRequest&) = delete;
    InferRequest& operator=(const InferRequest&) = delete;
    ~InferRequest();

    // The request keeps its own reference to the tensor's memory.
    void set_input_tensor(const Tensor& t);
    void infer();
    Tensor get_output_tensor() const;

private:
    friend class CompiledModel;
    ov_infer_request* r_ = nullptr;
};

class CompiledModel {
public:
    CompiledModel() = default;
    CompiledModel(CompiledModel&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    CompiledModel& operator=(CompiledModel&& o) noexcept;
    CompiledModel(const CompiledModel&) = delete;
    CompiledModel& operator=(const CompiledModel&) = delete;
    ~CompiledModel();

    InferRequest create_infer_request() const;
    // Of the first input and the first output, as compiled.
    PartialShape input_shape() const;
    PartialShape output_shape() const;

private:
    friend class Core;
    ov_compiled_model* m_ = nullptr;
};

class Core {
public:
    Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core();

    std::vector<std::string> available_devices() const;
    // From the file: with a cache folder set (CACHE_DIR) and the file unchanged since (its
    // path, size and time), the compiled model is loaded without reading the file's graph.
    CompiledModel compile_model_file(const QString& path, const std::string& device, const Properties& props) const;

private:
    ov_core* c_ = nullptr;
};

// The spelling of a path that the runtime's narrow-string calls take.
std::string runtime_path(const QString& path);

}  // namespace ovrt

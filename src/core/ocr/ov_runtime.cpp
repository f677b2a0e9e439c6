/*
 * Wraps the OpenVINO C interface in C++ objects that own their handles. A Core compiles a model
 * file into a CompiledModel, that creates InferRequests, and a request takes an input Tensor,
 * runs, and gives an output Tensor. Status codes go through check, which turns a failure into an
 * Error with the runtime's text. Temporary C objects are freed before a later status is checked,
 * because check may throw past the clean-up.
 */
#include "ocr/ov_runtime.h"

#include <QDir>
#include <QFile>

#include <openvino/c/openvino.h>

#include <utility>

namespace ovrt {
namespace {

void check(ov_status_e status, const char* what)
{
    if (status == ov_status_e::OK)
        return;
    // The last message is the runtime's own exception text, kept per thread.
    const char* detail = ov_get_last_err_msg();
    std::string message = std::string(what) + ": ";
    // Without a message from the runtime, the general text for the status code is used.
    message += (detail && *detail) ? detail : ov_get_error_info(status);
    throw Error(message);
}

// Dynamic dimensions become -1, so a shape of [?, 3, 48, ?] gives {-1, 3, 48, -1}. With an unknown
// rank `dims` stays empty, so callers need to look at `rank_known` first.
PartialShape port_shape(const ov_compiled_model* model, bool input)
{
    ov_output_const_port_t* port = nullptr;
    check(input ? ov_compiled_model_input(model, &port) : ov_compiled_model_output(model, &port),
        input ? "model input" : "model output");
    ov_partial_shape_t shape{};
    // The status is kept and checked after the port is freed; checking it here would leak the port
    // on failure.
    const ov_status_e status = ov_port_get_partial_shape(port, &shape);
    ov_output_const_port_free(port);
    check(status, "port shape");
    PartialShape out;
    out.rank_known = !ov_rank_is_dynamic(shape.rank);
    if (out.rank_known) {
        for (int64_t i = 0; i < shape.rank.max; ++i) {
            const ov_dimension_t d = shape.dims[i];
            out.dims.push_back(ov_dimension_is_dynamic(d) ? -1 : d.max);
        }
    }
    ov_partial_shape_free(&shape);
    return out;
}

// The compile calls take their properties as C varargs: `call` gets them spread out.
template <size_t N = 0, typename Call>
ov_status_e with_properties(const std::vector<const char*>& kv, Call call)
{
    // A varargs call needs its argument count at compile time, so the run-time size is matched by
    // stepping N through 0, 2, 4 and so on. Three properties make six strings: N = 0, 2 and 4 pass
    // on, N = 6 makes the call. Nine make 18 and throw; this branch also ends the template
    // recursion.
    if constexpr (N > 16) {
        throw Error("too many compile properties");
    } else {
        if (kv.size() == N)
            return [&]<size_t... I>(std::index_sequence<I...>) { return call(kv[I]...); }(std::make_index_sequence<N>());
        return with_properties<N + 2>(kv, call);
    }
}

// Keys and values alternate in the result. The pointers borrow from the strings in `props`, which
// must outlive the call that uses them.
std::vector<const char*> spread(const Properties& props)
{
    std::vector<const char*> kv;
    for (const auto& [key, value] : props) {
        kv.push_back(key.c_str());
        kv.push_back(value.c_str());
    }
    return kv;
}

}  // namespace

std::string version()
{
    ov_version_t v{};
    check(ov_get_openvino_version(&v), "runtime version");
    std::string s = v.buildNumber ? v.buildNumber : "";
    ov_version_free(&v);
    return s;
}

std::string runtime_path(const QString& path)
{
#ifdef _WIN32
    // The runtime reads narrow paths as UTF-8 on Windows, not in the ANSI code page.
    const QByteArray bytes = QDir::toNativeSeparators(path).toUtf8();
#else
    const QByteArray bytes = QFile::encodeName(path);
#endif
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// ---- Tensor ----

Tensor::Tensor(const Shape& shape)
{
    // The C call wants signed 64-bit dimensions, so the shape is copied into that type.
    std::vector<int64_t> dims(shape.begin(), shape.end());
    ov_shape_t s{};
    check(ov_shape_create(int64_t(dims.size()), dims.data(), &s), "tensor shape");
    // Elements are 32-bit floats, whatever the shape.
    const ov_status_e status = ov_tensor_create(ov_element_type_e::F32, s, &t_);
    ov_shape_free(&s);
    check(status, "tensor");
}

// Swapping hands the old handle to `o`, whose destructor frees it; moving an object onto itself
// changes nothing.
Tensor& Tensor::operator=(Tensor&& o) noexcept
{
    std::swap(t_, o.t_);
    return *this;
}

Tensor::~Tensor()
{
    if (t_)
        ov_tensor_free(t_);
}

Shape Tensor::get_shape() const
{
    ov_shape_t s{};
    check(ov_tensor_get_shape(t_, &s), "tensor shape");
    Shape out(s.dims, s.dims + s.rank);
    ov_shape_free(&s);
    return out;
}

size_t Tensor::get_size() const
{
    size_t n = 0;
    check(ov_tensor_get_size(t_, &n), "tensor size");
    return n;
}

// The pointer leads into the tensor's own memory and must not be used after the tensor is gone.
void* Tensor::raw() const
{
    void* p = nullptr;
    check(ov_tensor_data(t_, &p), "tensor data");
    return p;
}

// ---- InferRequest ----

InferRequest& InferRequest::operator=(InferRequest&& o) noexcept
{
    std::swap(r_, o.r_);
    return *this;
}

InferRequest::~InferRequest()
{
    if (r_)
        ov_infer_request_free(r_);
}

void InferRequest::set_input_tensor(const Tensor& t)
{
    check(ov_infer_request_set_input_tensor(r_, t.handle()), "set input");
}

void InferRequest::infer()
{
    check(ov_infer_request_infer(r_), "inference");
}

Tensor InferRequest::get_output_tensor() const
{
    ov_tensor_t* t = nullptr;
    check(ov_infer_request_get_output_tensor(r_, &t), "output");
    // The returned handle is the caller's to free, so the Tensor takes it over.
    return Tensor(t);
}

// ---- CompiledModel ----

CompiledModel& CompiledModel::operator=(CompiledModel&& o) noexcept
{
    std::swap(m_, o.m_);
    return *this;
}

CompiledModel::~CompiledModel()
{
    if (m_)
        ov_compiled_model_free(m_);
}

InferRequest CompiledModel::create_infer_request() const
{
    InferRequest r;
    check(ov_compiled_model_create_infer_request(m_, &r.r_), "infer request");
    return r;
}

PartialShape CompiledModel::input_shape() const
{
    return port_shape(m_, true);
}

PartialShape CompiledModel::output_shape() const
{
    return port_shape(m_, false);
}

// ---- Core ----

Core::Core()
{
    check(ov_core_create(&c_), "core");
}

Core::~Core()
{
    ov_core_free(c_);
}

std::vector<std::string> Core::available_devices() const
{
    ov_available_devices_t list{};
    check(ov_core_get_available_devices(c_, &list), "devices");
    // The names are copied into strings before the list that holds them is freed.
    std::vector<std::string> out(list.devices, list.devices + list.size);
    ov_available_devices_free(&list);
    return out;
}

CompiledModel Core::compile_model_file(const QString& path, const std::string& device, const Properties& props) const
{
    CompiledModel cm;
#ifdef _WIN32
    const std::wstring wide = QDir::toNativeSeparators(path).toStdWString();
    const auto call = [&](auto... kv) {
        return ov_core_compile_model_from_file_unicode(c_, wide.c_str(), device.c_str(), sizeof...(kv), &cm.m_, kv...);
    };
#else
    const std::string narrow = runtime_path(path);
    const auto call = [&](auto... kv) {
        // The size passed counts keys and values separately: two properties give 4.
        return ov_core_compile_model_from_file(c_, narrow.c_str(), device.c_str(), sizeof...(kv), &cm.m_, kv...);
    };
#endif
    // The vector from spread is a temporary that lives until this whole statement ends, so its
    // pointers stay valid during compilation.
    check(with_properties(spread(props), call), "compile model");
    return cm;
}

}  // namespace ovrt

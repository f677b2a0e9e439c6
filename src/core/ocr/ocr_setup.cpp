/*
 * Turns an application directory into a working engine plus a status to display. build_ocr checks
 * the runtime, picks a models folder, searches it by file name for each stage, lays the finds over
 * the default configuration and constructs the engine from that. A null string from find_model
 * means nothing was found and makes engine_config_for_models keep the default for that stage. A
 * failed construction is reported through the outcome's engine name and the debug log, while a
 * failed self-test is only logged.
 */
#include "ocr/ocr_setup.h"

#include "base/console.h"

#include <QDir>
#include <QStandardPaths>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

const char* const ENGINE_FOLDER = "ppocr";

namespace {

const QString BANNER(60, QLatin1Char('='));

QString name_list(const QStringList& names)
{
    QStringList quoted;
    for (const QString& n : names)
        quoted.append(QLatin1Char('\'') + n + QLatin1Char('\''));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString shown(const QString& path)
{
    return path.isNull() ? QStringLiteral("null") : path;
}

// Lower ranks are preferred. The tests run in order, so a name with both "infer" and "server" in
// it still ranks 0.
int model_rank(const QString& name)
{
    if (name.contains(QLatin1String("infer")))
        return 0;
    if (name.contains(QLatin1String("mobile")))
        return 1;
    if (name.contains(QLatin1String("server")))
        return 2;
    return 3;
}

// The stage tag counts only right after an underscore or a dot: for "det", "ch_det_infer.onnx"
// matches and "det.onnx" does not. Only the dotted form ignores the case of the name; the
// extension must be lower case.
bool is_candidate(const QString& name, const QString& prefix)
{
    const bool tagged = name.contains(QLatin1Char('_') + prefix)
        || name.toLower().contains(QLatin1Char('.') + prefix);
    const bool model_file = name.endsWith(QLatin1String(".onnx")) || name.endsWith(QLatin1String(".pth"));
    return tagged && model_file;
}

QString type_name(const std::exception& e)
{
    int status = 0;
    // With a null buffer the demangler allocates the result by malloc, hence the free below, which
    // also accepts the null left by a failure. The raw name is then used instead.
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(e).name());
    std::free(demangled);
    return name;
}

QString engine_models_dir(const QString& app_dir)
{
    return QDir(app_dir).filePath(QStringLiteral("_internal/%1/models").arg(QLatin1String(ENGINE_FOLDER)));
}

}  // namespace

QString own_models_dir(const QString& app_dir)
{
    const QString beside = QDir(app_dir).filePath(QStringLiteral("models"));
    if (QFileInfo::exists(beside))
        return beside;
    // An installed program (bin/) keeps its models in its data folder.
    const QString installed = QDir::cleanPath(QDir(app_dir).filePath(QStringLiteral("../share/velmora/models")));
    if (QFileInfo::exists(installed))
        return installed;
    // The Windows package ships ours only in the engine's folder inside "_internal".
    const QString internal = engine_models_dir(app_dir);
    // When none of the three folders exists the answer is still `beside`, so a returned path does
    // not prove that the folder is there.
    return QFileInfo::exists(internal) ? internal : beside;
}

// Prefers the "_internal" folder, which own_models_dir tries last. The two can therefore differ:
// build_ocr searches this one for files and takes its defaults from the other.
QString choose_models_dir(const QString& app_dir)
{
    const QString internal = engine_models_dir(app_dir);
    if (QFileInfo::exists(internal))
        return internal;
    return own_models_dir(app_dir);
}

QString find_model(const QString& models_dir, const QString& prefix)
{
    if (!QFileInfo(models_dir).isDir()) {
        debug_line(QStringLiteral("[模型查找] 目录不存在: %1").arg(models_dir));
        return {};
    }
    // The file system's own order: the first classification model listed wins.
    QStringList names;
    QDirIterator it(models_dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
    debug_line(QStringLiteral("[模型查找] 目录内所有文件: %1").arg(name_list(names)));

    QStringList candidates;
    for (const QString& n : names) {
        if (is_candidate(n, prefix))
            candidates.append(n);
    }
    if (candidates.isEmpty())
        return {};
    // For the other stages the order of the listing must not decide: "b_rec_mobile.onnx" (rank 1)
    // beats "a_rec_server.onnx" (rank 2), and equal ranks fall back to comparing names.
    if (prefix != QLatin1String("cls")) {
        std::stable_sort(candidates.begin(), candidates.end(), [](const QString& a, const QString& b) {
            const int ra = model_rank(a), rb = model_rank(b);
            if (ra != rb)
                return ra < rb;
            return QString::compare(a, b, Qt::CaseSensitive) < 0;
        });
    }
    return QDir(models_dir).filePath(candidates.first());
}

// The checks are for null, not for empty: an empty, non-null `cls` would replace the default and
// switch the direction stage off. The second recogniser is compared after `rec` has been applied,
// and by canonical path, so a symbolic link to the chosen model also counts as the same file.
OcrEngineConfig engine_config_for_models(
    const QString& det, const QString& rec, const QString& cls, const QString& default_models_dir, int threads)
{
    OcrEngineConfig config = default_engine_config(default_models_dir);
    if (!det.isNull())
        config.det_model = det;
    if (!rec.isNull()) {
        config.rec_model = rec;
        config.rec_dictionary.clear();  // beside the chosen model
    }
    if (!cls.isNull())
        config.cls_model = cls;
    // The second recogniser is ours, from the program's own models: only when it is there
    // and is not the chosen one.
    if (!QFileInfo(config.rec2_model).isFile()
        || QFileInfo(config.rec2_model).canonicalFilePath() == QFileInfo(config.rec_model).canonicalFilePath())
        config.rec2_model.clear();
    config.threads = std::max(0, threads);
    // Compiling the three models takes about 0.4 s of each engine's set-up; the runtime
    // keys what it keeps by the model's contents and its own version.
    // A folder that cannot be made or written is no cache: the engine compiles as before.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString folder = cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("velmora/compiled-models"));
    // mkpath also succeeds for a folder that already exists, perhaps read-only, so being writable
    // is tested separately.
    if (!folder.isEmpty() && QDir().mkpath(folder) && QFileInfo(folder).isWritable())
        config.compiled_cache_dir = folder;
    return config;
}

OcrSetupOutcome build_ocr(const QString& app_dir, int threads)
{
    OcrSetupOutcome out;
    debug_line(BANNER);
    debug_line(QStringLiteral("OCR 引擎初始化 (PP-OCR / OpenVINO)"));
    debug_line(BANNER);

    const QString cwd = QDir::currentPath();
    try {
        // Comes before the model search, so a missing runtime is reported as such even when models
        // are missing too.
        check_engine_library();

        const QString models_dir = choose_models_dir(app_dir);
        const QString det = find_model(models_dir, QStringLiteral("det"));
        const QString rec = find_model(models_dir, QStringLiteral("rec"));
        const QString cls = find_model(models_dir, QStringLiteral("cls"));
        debug_line(QStringLiteral("[模型目录] %1").arg(models_dir));
        debug_line(QStringLiteral("[模型文件] det=%1, rec=%2, cls=%3").arg(shown(det), shown(rec), shown(cls)));

        // Stored before the engine is constructed, so the outcome carries the configuration even
        // if construction throws.
        out.config = engine_config_for_models(det, rec, cls, own_models_dir(app_dir), threads);
        out.engine = std::make_unique<OcrEngine>(out.config);
        out.engine_name = out.engine->label();
        out.available = true;
        debug_line(QStringLiteral("[成功] 引擎: %1").arg(out.engine_name));
    } catch (const OcrLibraryError& e) {
        out.engine_name = QStringLiteral("未安装");
        debug_line(QStringLiteral("[失败] OCR 引擎库不可用: %1").arg(QString::fromUtf8(e.what())));
        debug_line(QStringLiteral("       请安装 OpenVINO 运行库 (scripts/deps.sh), 并确认其 CPU 插件可用"));
    } catch (const OcrModelMissing& e) {
        out.engine_name = QStringLiteral("模型缺失");
        debug_line(QStringLiteral("[失败] 模型文件未找到: %1").arg(QString::fromUtf8(e.what())));
    } catch (const std::exception& e) {
        // The two handlers above catch classes that also derive from std::exception, so this
        // general one has to stay last.
        out.engine_name = QStringLiteral("初始化失败");
        debug_line(QStringLiteral("[失败] 初始化异常: %1").arg(QString::fromUtf8(e.what())));
        debug_line(QStringLiteral("       异常类型: %1").arg(type_name(e)));
    }
    // label() can throw after the engine has been stored; dropping it here keeps the engine
    // pointer null whenever `available` is false.
    if (!out.available)
        out.engine.reset();

    if (out.engine) {
        // Self-test on a blank image; a failure here leaves the engine available.
        try {
            QImage white(200, 50, QImage::Format_RGB888);
            white.fill(Qt::white);
            // Only an exception counts as failure: the lines found are not looked at, just the
            // time taken.
            const OcrResult r = out.engine->run(white);
            debug_line(QStringLiteral("[测试] OCR 正常 (耗时: %1s)").arg(r.total_s(), 0, 'f', 3));
        } catch (const std::exception& e) {
            debug_line(QStringLiteral("[警告] OCR 测试异常: %1").arg(QString::fromUtf8(e.what())));
        }
    }

    QDir::setCurrent(cwd);  // a failure is of no consequence
    debug_line(BANNER);
    return out;
}

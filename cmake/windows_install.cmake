# Windows layout of an installed or portable copy (the folder as it is zipped or installed):
#   velmora.exe, velmora-cli.exe, the DLLs they load (Qt, OCR runtime, GCC runtime), qt.conf
#   _internal/            icon.ico, Qt's plugins, the OCR models in ppocr/models
# Windows looks for a program's DLLs beside it before anything else, so they cannot move
# into _internal; Qt's plugins can, through qt.conf. Microsoft's C++ runtime (needed by the
# OCR runtime) is not shipped: the installer checks for it.

set(VELMORA_QT_DIR "${VELMORA_WINDOWS_SDK}/qt6-mingw")
install(TARGETS velmora velmora-cli RUNTIME DESTINATION .)

file(GLOB VELMORA_WIN_QT_DLLS
  ${VELMORA_QT_DIR}/bin/Qt6Core.dll ${VELMORA_QT_DIR}/bin/Qt6Gui.dll ${VELMORA_QT_DIR}/bin/Qt6Widgets.dll
  ${VELMORA_QT_DIR}/bin/Qt6Network.dll ${VELMORA_QT_DIR}/bin/Qt6Concurrent.dll)
# The OCR runtime for ONNX models on the CPU only (no GPU/NPU plugins, no other frontends).
set(VELMORA_WIN_OPENVINO_DLLS
  openvino.dll openvino_c.dll openvino_intel_cpu_plugin.dll openvino_onnx_frontend.dll
  openvino_ir_frontend.dll tbb12.dll tbbmalloc.dll tbbbind_2_5.dll)
list(TRANSFORM VELMORA_WIN_OPENVINO_DLLS PREPEND "${VELMORA_OPENVINO_LIBDIR}/")
# GCC's own runtime, which every MinGW program and the Qt DLLs load.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE VELMORA_WIN_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
  OUTPUT_VARIABLE VELMORA_WIN_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(VELMORA_WIN_WINPTHREAD libwinpthread-1.dll PATHS /usr/x86_64-w64-mingw32/lib NO_CMAKE_FIND_ROOT_PATH)
set(VELMORA_WIN_RUNTIME_DLLS ${VELMORA_WIN_QT_DLLS} ${VELMORA_WIN_OPENVINO_DLLS}
  ${VELMORA_WIN_LIBSTDCXX} ${VELMORA_WIN_LIBGCC} ${VELMORA_WIN_WINPTHREAD})
foreach(dll ${VELMORA_WIN_RUNTIME_DLLS})
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "Windows runtime file missing: ${dll}")
  endif()
endforeach()
install(FILES ${VELMORA_WIN_RUNTIME_DLLS} DESTINATION .)

# The build folder runs its programs too (tests under Wine): the same DLLs beside them.
add_custom_target(velmora_win_runtime ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELMORA_WIN_RUNTIME_DLLS} ${VELMORA_QT_DIR}/bin/Qt6Test.dll
          ${CMAKE_BINARY_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELMORA_QT_DIR}/plugins/platforms ${CMAKE_BINARY_DIR}/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELMORA_QT_DIR}/plugins/imageformats ${CMAKE_BINARY_DIR}/imageformats
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELMORA_QT_DIR}/plugins/styles ${CMAKE_BINARY_DIR}/styles
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELMORA_QT_DIR}/plugins/tls ${CMAKE_BINARY_DIR}/tls
  VERBATIM)

file(WRITE ${CMAKE_BINARY_DIR}/install-qt.conf "[Paths]\nPrefix = _internal\nPlugins = plugins\n")
install(FILES ${CMAKE_BINARY_DIR}/install-qt.conf DESTINATION . RENAME qt.conf)
foreach(kind platforms imageformats styles tls)
  install(DIRECTORY ${VELMORA_QT_DIR}/plugins/${kind} DESTINATION _internal/plugins)
endforeach()
install(FILES ${VELMORA_MODEL_FILES} DESTINATION _internal/ppocr/models)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/velmora.ico DESTINATION _internal RENAME icon.ico OPTIONAL)
install(FILES LICENSE THIRD_PARTY_NOTICES.md DESTINATION _internal/licences)

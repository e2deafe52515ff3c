# The core tests, shared by the Windows build (vane_add_test) and the native
# Linux build (native_test): native_test(name prep sources...).
native_test(sense_wav_reader_test wav_formats_prep.py ${SENSE}/tests/wav_reader_test.cpp)
native_test(sense_resampler_test resample_prep.py ${SENSE}/tests/resampler_test.cpp)
native_test(sense_jpeg_writer_test no_prep.py ${SENSE}/tests/jpeg_writer_test.cpp)
native_test(sense_json_test no_prep.py ${SENSE}/tests/sense_json_test.cpp)
if(SENSE_HAVE_CRYPTO)
    native_test(sense_signer_test signer_prep.py ${SENSE}/tests/signer_test.cpp)
endif()

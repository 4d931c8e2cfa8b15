// A library the loader tests open by name from the program folder.
extern "C" __attribute__((visibility("default"))) int vantor_fixture_answer() {
    return 42;
}

export { pickerClock, pickerNow, setPickerClock, type PickerClock } from './clock';
export { autoAssignHears, firstNumber, isClickAddress, isRelease, pickerHears } from './addresses';
export { pickedValue, type PickedValue } from './assign';
export { BACKGROUND_MS, PUBLISH_MS, SeenRecorder } from './seen';

// Not yet translated: shown in English.
export default {};

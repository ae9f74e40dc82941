/*
 * Supplies the UAS dictionary as one constant JSON text, with a function for its start and one for
 * its length. The text describes a single outer set with a 16-byte key, whose items are keyed by
 * decimal tag; tag 48 holds a nested set with its own numbering. Each "item" entry provides what
 * ItemParser reads: "format" selects the decoder, and "translation" or "enum" shapes the result.
 * An "addend" that is an object, as in tags 26 to 33, refers to another tag, and Translate then
 * uses the addend passed in by its caller.
 */
#include "klv/zvmaf_klv_uas_dictionary.h"

namespace zvmaf {
namespace klv {

namespace {

// Names, scalings and suffixes are what the UI shows. Each multiplier is written so that
// rapidjson's default number parser reads the double nearest to its fraction (the range of
// the MISB mapping over the raw range); 100/255 and 5000000/4294967295 need more digits than
// their shortest round-trip text for that. The UI has always shown tag 15 with an error value
// that leaves the two-byte pattern 00 00, tag 20 read as a signed number, tag 47 without a
// name and no tag 66; those stay. Tag 5, the heading, is unsigned and has no error value: its
// 80 00 is the valid heading of 180 degrees, while the signed angles keep 80 00 as their
// "out of range" pattern.
const char kUASDictionary[] = R"json({
  "items": [
    {
      "type": "lds",
      "key": "06 0E 2B 34 02 0B 01 01 0E 01 03 01 01 00 00 00",
      "name": "uas",
      "items": [
        {
          "type": "item",
          "key": "1",
          "format": "uint16",
          "name": "Checksum"
        },
        {
          "type": "item",
          "key": "2",
          "format": "uint64",
          "name": "Time",
          "translation": {
            "format": "time"
          }
        },
        {
          "type": "item",
          "key": "3",
          "format": "iso7",
          "name": "Mission ID"
        },
        {
          "type": "item",
          "key": "4",
          "format": "iso7",
          "name": "Platform Tail Number"
        },
        {
          "type": "item",
          "key": "5",
          "format": "uint16",
          "name": "Platform Heading Angle",
          "translation": {
            "multiplier": 0.005493247882810712,
            "suffix": "\u00b0",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "6",
          "format": "int16",
          "name": "Platform Pitch Angle",
          "translation": {
            "multiplier": 0.0006103701895199438,
            "error": 32768,
            "suffix": "\u00b0",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "7",
          "format": "int16",
          "name": "Platform Roll Angle",
          "translation": {
            "multiplier": 0.0015259254737998596,
            "error": 32768,
            "suffix": "\u00b0",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "8",
          "format": "uint8",
          "name": "Platform True Airspeed",
          "translation": {
            "suffix": " m/s"
          }
        },
        {
          "type": "item",
          "key": "9",
          "format": "uint8",
          "name": "Platform Indicated Airspeed",
          "translation": {
            "suffix": " m/s"
          }
        },
        {
          "type": "item",
          "key": "10",
          "format": "iso7",
          "name": "Platform Designation"
        },
        {
          "type": "item",
          "key": "11",
          "format": "iso7",
          "name": "Image Source Sensor"
        },
        {
          "type": "item",
          "key": "12",
          "format": "iso7",
          "name": "Image Coordinate System"
        },
        {
          "type": "item",
          "key": "13",
          "format": "int32",
          "name": "Sensor Latitude",
          "translation": {
            "multiplier": 4.190951587721217e-08,
            "addend": 0,
            "error": 2147483648,
            "format": "latitude"
          }
        },
        {
          "type": "item",
          "key": "14",
          "format": "int32",
          "name": "Sensor Longitude",
          "translation": {
            "multiplier": 8.381903175442434e-08,
            "addend": 0,
            "error": 2147483648,
            "format": "longitude"
          }
        },
        {
          "type": "item",
          "key": "15",
          "format": "uint16",
          "name": "Sensor True Altitude",
          "translation": {
            "multiplier": 0.30365453574425877,
            "addend": -900,
            "suffix": " m",
            "error": 2147483648
          }
        },
        {
          "type": "item",
          "key": "16",
          "format": "uint16",
          "name": "Sensor Horizontal Field of View",
          "translation": {
            "multiplier": 0.002746623941405356,
            "addend": 0,
            "error": 2147483648,
            "suffix": "\u00b0",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "17",
          "format": "uint16",
          "name": "Sensor Vertical Field of View",
          "translation": {
            "multiplier": 0.002746623941405356,
            "addend": 0,
            "suffix": "\u00b0",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "18",
          "format": "uint32",
          "name": "Sensor Relative Azimuth Angle",
          "translation": {
            "multiplier": 8.38190317349087e-08,
            "suffix": "\u00b0",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "19",
          "format": "int32",
          "name": "Sensor Relative Elevation Angle",
          "translation": {
            "multiplier": 8.381903175442434e-08,
            "error": 2147483648,
            "suffix": "\u00b0",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "20",
          "format": "int32",
          "name": "Sensor Relative Roll Angle",
          "translation": {
            "multiplier": 8.38190317349087e-08,
            "suffix": "\u00b0",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "21",
          "format": "uint32",
          "name": "Slant Range",
          "translation": {
            "multiplier": 1.16415321854039869e-03,
            "suffix": " m",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "22",
          "format": "uint16",
          "name": "Target Width",
          "translation": {
            "multiplier": 0.15259021896696423,
            "suffix": " m",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "23",
          "format": "int32",
          "name": "Frame Center Latitude",
          "translation": {
            "multiplier": 4.190951587721217e-08,
            "error": 2147483648,
            "format": "latitude"
          }
        },
        {
          "type": "item",
          "key": "24",
          "format": "int32",
          "name": "Frame Center Longitude",
          "translation": {
            "multiplier": 8.381903175442434e-08,
            "error": 2147483648,
            "format": "longitude"
          }
        },
        {
          "type": "item",
          "key": "25",
          "format": "uint16",
          "name": "Frame Center Elevation",
          "translation": {
            "multiplier": 0.30365453574425877,
            "error": 2147483648,
            "addend": -900,
            "suffix": " m",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "26",
          "format": "int16",
          "name": "Offset Corner Latitude Point 1",
          "translation": {
            "multiplier": 2.2888882106997894e-06,
            "addend": {
              "key": "23"
            },
            "error": 32768,
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "27",
          "format": "int16",
          "name": "Offset Corner Longitude Point 1",
          "translation": {
            "multiplier": 2.2888882106997894e-06,
            "addend": {
              "key": "24"
            },
            "error": 32768,
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "28",
          "format": "int16",
          "name": "Offset Corner Latitude Point 2",
          "translation": {
            "multiplier": 2.2888882106997894e-06,
            "addend": {
              "key": "23"
            },
            "error": 32768,
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "29",
          "format": "int16",
          "name": "Offset Corner Longitude Point 2",
          "translation": {
            "multiplier": 2.2888882106997894e-06,
            "addend": {
              "key": "24"
            },
            "error": 32768,
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "30",
          "format": "int16",
          "name": "Offset Corner Latitude Point 3",
          "translation": {
            "multiplier": 2.2888882106997894e-06,
            "addend": {
              "key": "23"
            },
            "error": 32768,
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "31",
          "format": "int16",
          "name": "Offset Corner Longitude Point 3",
          "translation": {
            "multiplier": 2.2888882106997894e-06,
            "addend": {
              "key": "24"
            },
            "error": 32768,
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "32",
          "format": "int16",
          "name": "Offset Corner Latitude Point 4",
          "translation": {
            "multiplier": 2.2888882106997894e-06,
            "addend": {
              "key": "23"
            },
            "error": 32768,
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "33",
          "format": "int16",
          "name": "Offset Corner Longitude Point 4",
          "translation": {
            "multiplier": 2.2888882106997894e-06,
            "addend": {
              "key": "24"
            },
            "error": 32768,
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "34",
          "format": "uint8",
          "name": "Icing Detected",
          "enum": {
            "values": {
              "0": "Detector off",
              "1": "No icing Detected",
              "2": "Icing Detected"
            }
          }
        },
        {
          "type": "item",
          "key": "35",
          "format": "uint16",
          "name": "Wind Direction",
          "translation": {
            "multiplier": 0.005493247882810712
          }
        },
        {
          "type": "item",
          "key": "36",
          "format": "uint8",
          "name": "Wind Speed",
          "translation": {
            "multiplier": 3921568627450980392e-19,
            "suffix": " m/s",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "37",
          "format": "uint16",
          "name": "Static Pressure",
          "translation": {
            "multiplier": 0.07629510948348212,
            "suffix": " mb"
          }
        },
        {
          "type": "item",
          "key": "38",
          "format": "uint16",
          "name": "Density Altitude",
          "translation": {
            "multiplier": 0.30365453574425877,
            "addend": -900
          }
        },
        {
          "type": "item",
          "key": "39",
          "format": "int8",
          "name": "Outside Air Temperature",
          "translation": {
            "suffix": " \u00b0C"
          }
        },
        {
          "type": "item",
          "key": "40",
          "format": "int32",
          "name": "Target Location Latitude",
          "translation": {
            "multiplier": 4.190951587721217e-08,
            "format": "latitude"
          }
        },
        {
          "type": "item",
          "key": "41",
          "format": "int32",
          "name": "Target Location Longitude",
          "translation": {
            "multiplier": 8.381903175442434e-08,
            "format": "longitude"
          }
        },
        {
          "type": "item",
          "key": "42",
          "format": "uint16",
          "name": "Target Location Elevation",
          "translation": {
            "multiplier": 0.30365453574425877,
            "addend": -900,
            "suffix": " m",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "43",
          "format": "uint8",
          "name": "Target Track Gate Width",
          "translation": {
            "multiplier": 2
          }
        },
        {
          "type": "item",
          "key": "44",
          "format": "uint8",
          "name": "Target Track Gate Height",
          "translation": {
            "multiplier": 2
          }
        },
        {
          "type": "item",
          "key": "45",
          "format": "uint16",
          "name": "Target Error Estimate - CE90",
          "translation": {
            "multiplier": 0.06248569466697185
          }
        },
        {
          "type": "item",
          "key": "46",
          "format": "uint16",
          "name": "Target Error Estimate - LE90",
          "translation": {
            "multiplier": 0.06248569466697185
          }
        },
        {
          "type": "item",
          "key": "47",
          "format": "uint8",
          "enum": {
            "bits": {
              "1": {
                "name": "Laser Range",
                "values": {
                  "0": "off",
                  "1": "on"
                }
              },
              "2": {
                "name": "Auto-Track",
                "values": {
                  "0": "off",
                  "1": "on"
                }
              },
              "3": {
                "name": "IR Polarity",
                "values": {
                  "0": "blk",
                  "1": "wht"
                }
              },
              "4": {
                "name": "Icing detected",
                "values": {
                  "0": "off/no ice",
                  "1": "on"
                }
              },
              "5": {
                "name": "Slant Range",
                "values": {
                  "0": "calc",
                  "1": "measured"
                }
              },
              "6": {
                "name": "Image Invalid",
                "values": {
                  "0": "valid",
                  "1": "invalid"
                }
              }
            }
          }
        },
        {
          "type": "lds",
          "key": "48",
          "name": "security",
          "items": [
            {
              "type": "item",
              "key": "1",
              "format": "uint8",
              "name": "Security Classification"
            },
            {
              "type": "item",
              "key": "2",
              "format": "uint8",
              "name": "Classifying Country and Releasing Instructions Country Coding Method"
            },
            {
              "type": "item",
              "key": "3",
              "format": "iso7",
              "name": "Classifying Country"
            },
            {
              "type": "item",
              "key": "4",
              "format": "iso7",
              "name": "Security-SCI/SHI Information"
            },
            {
              "type": "item",
              "key": "5",
              "format": "iso7",
              "name": "Caveats"
            },
            {
              "type": "item",
              "key": "6",
              "format": "iso7",
              "name": "Releasing Instructions"
            },
            {
              "type": "item",
              "key": "7",
              "format": "iso7",
              "name": "Classified By"
            },
            {
              "type": "item",
              "key": "8",
              "format": "iso7",
              "name": "Derived From"
            },
            {
              "type": "item",
              "key": "9",
              "format": "iso7",
              "name": "Classification Reason"
            },
            {
              "type": "item",
              "key": "10",
              "format": "iso7",
              "name": "Declassification Date"
            },
            {
              "type": "item",
              "key": "11",
              "format": "iso7",
              "name": "Classification and Marking System"
            },
            {
              "type": "item",
              "key": "12",
              "format": "uint8",
              "name": "Object Country Coding Method"
            },
            {
              "type": "item",
              "key": "13",
              "format": "iso7",
              "name": "Object Country Codes"
            },
            {
              "type": "item",
              "key": "14",
              "format": "iso7",
              "name": "Classification Comments"
            },
            {
              "type": "item",
              "key": "22",
              "format": "uint16",
              "name": "Version"
            },
            {
              "type": "item",
              "key": "23",
              "format": "iso7",
              "name": "Classifying Country Version Date"
            },
            {
              "type": "item",
              "key": "24",
              "format": "iso7",
              "name": "Object Country Coding Method Version Date"
            }
          ]
        },
        {
          "type": "item",
          "key": "49",
          "format": "uint16",
          "name": "Differential Pressure",
          "translation": {
            "multiplier": 0.07629510948348212
          }
        },
        {
          "type": "item",
          "key": "50",
          "format": "int16",
          "name": "Platform Angle of Attack",
          "translation": {
            "multiplier": 0.0006103701895199438,
            "suffix": "\u00b0",
            "precision": 2
          }
        },
        {
          "type": "item",
          "key": "51",
          "format": "int16",
          "name": "Platform Vertical Speed",
          "translation": {
            "multiplier": 0.005493331705679495
          }
        },
        {
          "type": "item",
          "key": "52",
          "format": "int16",
          "name": "Platform Sideslip Angle",
          "translation": {
            "multiplier": 0.0006103701895199438,
            "error": 32768
          }
        },
        {
          "type": "item",
          "key": "53",
          "format": "uint16",
          "name": "Airfield Barometric Pressure",
          "translation": {
            "multiplier": 0.07629510948348212
          }
        },
        {
          "type": "item",
          "key": "54",
          "format": "uint16",
          "name": "Airfield Elevation",
          "translation": {
            "multiplier": 0.30365453574425877,
            "suffix": " m",
            "addend": -900
          }
        },
        {
          "type": "item",
          "key": "55",
          "format": "uint8",
          "name": "Relative Humidity",
          "translation": {
            "multiplier": 3921568627450980392e-19
          }
        },
        {
          "type": "item",
          "key": "56",
          "format": "uint8",
          "name": "Platform Ground Speed"
        },
        {
          "type": "item",
          "key": "57",
          "format": "uint32",
          "name": "Ground Range",
          "translation": {
            "multiplier": 1.16415321854039869e-03
          }
        },
        {
          "type": "item",
          "key": "58",
          "format": "uint16",
          "name": "Platform Fuel Remaining",
          "translation": {
            "multiplier": 0.15259021896696423
          }
        },
        {
          "type": "item",
          "key": "59",
          "format": "iso7",
          "name": "Platform Call Sign"
        },
        {
          "type": "item",
          "key": "60",
          "format": "uint16",
          "name": "Weapon Load"
        },
        {
          "type": "item",
          "key": "61",
          "format": "uint8",
          "name": "Weapon Fired"
        },
        {
          "type": "item",
          "key": "62",
          "format": "uint16",
          "name": "Laser PRF Code"
        },
        {
          "type": "item",
          "key": "63",
          "format": "uint8",
          "name": "Sensor Field of View Name"
        },
        {
          "type": "item",
          "key": "64",
          "format": "uint16",
          "name": "Platform Magnetic Heading",
          "translation": {
            "multiplier": 0.005493247882810712
          }
        },
        {
          "type": "item",
          "key": "65",
          "format": "uint8",
          "name": "UAS LDS Version Number"
        },
        {
          "type": "item",
          "key": "67",
          "format": "int32",
          "name": "Alternate Platform Latitude",
          "translation": {
            "multiplier": 4.190951587721217e-08,
            "format": "latitude"
          }
        },
        {
          "type": "item",
          "key": "68",
          "format": "int32",
          "name": "Alternate Platform Longitude",
          "translation": {
            "multiplier": 8.381903175442434e-08,
            "format": "longitude"
          }
        },
        {
          "type": "item",
          "key": "69",
          "format": "uint16",
          "name": "Alternate Platform Altitude",
          "translation": {
            "multiplier": 0.30365453574425877,
            "addend": -900
          }
        },
        {
          "type": "item",
          "key": "70",
          "format": "iso7",
          "name": "Alternate Platform Name"
        },
        {
          "type": "item",
          "key": "71",
          "format": "uint16",
          "name": "Alternate Platform Heading",
          "translation": {
            "multiplier": 0.005493247882810712
          }
        },
        {
          "type": "item",
          "key": "72",
          "format": "uint64",
          "name": "Event Start Time"
        }
      ]
    }
  ]
}
)json";

}  // namespace

const char* GetUASDictionaryText() { return kUASDictionary; }

// sizeof counts the terminating zero, which is not part of the JSON, hence the minus one. This
// holds only while kUASDictionary is declared as an array; were it a pointer, sizeof would give
// the size of the pointer and the parser would receive a few bytes of text. The size is a
// compile-time constant, so it follows edits to the dictionary by itself, and it includes the line
// break after the last brace, which JSON allows as white space.
size_t GetUASDictionaryTextSize() { return sizeof(kUASDictionary) - 1; }

}  // namespace klv
}  // namespace zvmaf
